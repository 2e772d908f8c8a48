// The AVI writer: files read back by an independent reader (aviparse.py) and
// by ffprobe, duplicated frames, padding, index order, segments and failures.
#include "moviehelpers.h"

#include <vector>

namespace {

// A writer of w x h at 24 fps into path (sound when freq is given).
static bool startwriter(aviwriter &w, const std::string &path, int width, int height, int freq = 0,
                        int format = AVI_S16LSB, int channels = 2, failingfile *f = nullptr)
{
    initaviwriter(w, "test", width, height, 24);
    // A frequency of 0 leaves the file with its video stream alone (streams=1 below), any other
    // adds a sound stream (streams=2). The three sound fields have to be in place before the
    // header call, which writes the stream descriptions.
    w.soundfreq = freq;
    w.soundformat = format;
    w.soundchannels = channels;
    return writeaviheader(w, openfile(path, f));
}

// The length comes from the writer, so it must be initialised first: 16 x 8 gives 192 bytes, one
// and a half per pixel. Bytes step by 7 and wrap at 256, and the seed shifts them all, so the
// pictures of neighbouring frames differ in every byte.
static std::vector<uchar> picture(const aviwriter &w, int seed)
{
    std::vector<uchar> p(w.framesize());
    for(size_t i = 0; i < p.size(); i++) p[i] = uchar(i * 7 + seed);
    return p;
}

TEST(aviwriter, tenframeswithoutsound)
{
    tempfolder dir;
    std::string path = dir.file("ten.avi");
    aviwriter w;
    ASSERT_TRUE(startwriter(w, path, 320, 240));
    for(int i = 0; i < 10; i++) ASSERT_TRUE(addavivideo(w, i, picture(w, i).data(), w.framesize()));
    ASSERT_TRUE(finishavi(w));
    // 24 fps is 1000000 / 24 = 41666.67 microseconds per frame, cut to 41666. No frame number is
    // skipped, hence as many chunks as frames and no duplicates.
    EXPECT_TRUE(aviparses(path, "frames=10 segments=1 videochunks=10 dups=0 soundchunks=0 streams=1 width=320 "
                                "height=240 fps=24 usecperframe=41666 software=Vexa\\ 2:\\ Quillmarrow"));
    if(haveffprobe())
    {
        std::string probe = ffprobeframes(path);
        EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    }
}

TEST(aviwriter, skippedframessharethenextchunk)
{
    tempfolder dir;
    std::string path = dir.file("skip.avi");
    aviwriter w;
    ASSERT_TRUE(startwriter(w, path, 16, 8));
    // Frames 5 and 6 never arrive. When 7 comes, the writer fills the gap with index entries that
    // point at 7's chunk, so the frame numbers stay in step with time without storing the picture
    // again.
    for(int f : { 0, 1, 2, 3, 4, 7, 8 }) ASSERT_TRUE(addavivideo(w, f, picture(w, f).data(), w.framesize()));
    // A late frame is not written at all.
    ASSERT_TRUE(addavivideo(w, 6, picture(w, 6).data(), w.framesize()));
    // Frames 0 to 8 make nine entries from seven pictures. The late frame 6 reports success but
    // adds neither a frame nor an entry, as its place was already filled by frame 7.
    EXPECT_EQ(w.frames, 9);
    ASSERT_EQ(w.index.length(), 9);
    EXPECT_EQ(w.index[5].offset, w.index[7].offset);
    EXPECT_EQ(w.index[6].offset, w.index[7].offset);
    EXPECT_NE(w.index[4].offset, w.index[5].offset);
    ASSERT_TRUE(finishavi(w));
    // dups counts the entries that reuse a chunk: 9 frames - 7 chunks = 2.
    EXPECT_TRUE(aviparses(path, "frames=9 videochunks=7 dups=2"));
    if(haveffprobe()) { EXPECT_NE(ffprobeframes(path).find("nb_read_frames="), std::string::npos); }
}

TEST(aviwriter, soundcomesbeforevideoofitsframeandoddchunksarepadded)
{
    tempfolder dir;
    std::string path = dir.file("sound.avi");
    aviwriter w;
    // 8-bit mono: a sound buffer may have an odd length.
    ASSERT_TRUE(startwriter(w, path, 16, 8, 11025, AVI_U8, 1));
    // 101 bytes make an odd chunk, which RIFF pads to an even length; 0x80 is silence in unsigned
    // 8-bit sound.
    uchar samples[101];
    memset(samples, 0x80, sizeof(samples));
    ASSERT_TRUE(addavivideo(w, 0, picture(w, 0).data(), w.framesize()));
    ASSERT_TRUE(addavisound(w, 0, samples, 101));
    // Jumping from frame 0 to 3 indexes frames 1, 2 and 3 at once, all on this one chunk.
    ASSERT_TRUE(addavivideo(w, 3, picture(w, 3).data(), w.framesize()));
    uint64_t before = w.offset;
    // Stamped with frame 2 after frame 3's video was indexed for frames 1-3.
    ASSERT_TRUE(addavisound(w, 2, samples, 101));
    // 8 bytes of chunk header, 101 of sound and 1 of padding: 110 in all.
    EXPECT_EQ(w.offset, before + 8 + 101 + 1);
    ASSERT_TRUE(addavisound(w, 4, samples, 100));
    ASSERT_TRUE(addavivideo(w, 4, picture(w, 4).data(), w.framesize()));

    // The index is ordered by frame, with sound ahead of video inside a frame, whatever order the
    // chunks were written in. The sound of frame 2 was written after the video of frame 3, yet its
    // entry goes between the videos of frames 1 and 2.
    struct { int frame, kind; } order[] = {
        { 0, AVI_SOUND }, { 0, AVI_VIDEO }, { 1, AVI_VIDEO }, { 2, AVI_SOUND }, { 2, AVI_VIDEO }, { 3, AVI_VIDEO },
        { 4, AVI_SOUND }, { 4, AVI_VIDEO }
    };
    ASSERT_EQ(w.index.length(), 8);
    for(int i = 0; i < 8; i++)
    {
        EXPECT_EQ(w.index[i].frame, order[i].frame) << i;
        EXPECT_EQ(w.index[i].kind, order[i].kind) << i;
    }
    ASSERT_TRUE(finishavi(w));
    // Five frames but three video chunks, since frames 1 and 2 borrow the chunk of frame 3.
    EXPECT_TRUE(aviparses(path, "frames=5 videochunks=3 soundchunks=3 streams=2 freq=11025 channels=1"));
    if(haveffprobe())
    {
        std::string out;
        EXPECT_EQ(runcommand("ffprobe -v error -show_streams '" + path + "'", out), 0) << out;
        EXPECT_NE(out.find("codec_type=audio"), std::string::npos) << out;
    }
}

TEST(aviwriter, segmentsaresplitatthelimit)
{
    tempfolder dir;
    std::string path = dir.file("split.avi");
    aviwriter w;
    ASSERT_TRUE(startwriter(w, path, 16, 8, 22050));
    // Three frames of 192 bytes (8 + 192 each) and a movi tag fit; the fourth opens "AVIX".
    w.segmentlimit = 4 + 3 * (8 + 192);
    std::vector<uchar> sound(64, 0);
    for(int i = 0; i < 10; i++)
    {
        ASSERT_TRUE(addavivideo(w, i, picture(w, i).data(), w.framesize())) << i;
        // Sound goes in at frames 1, 5 and 9, which gives the three sound chunks expected below.
        if(i % 4 == 1) { ASSERT_TRUE(addavisound(w, i, sound.data(), uint(sound.size()))); }
    }
    // Ten frames at three per segment need at least four. Each sound chunk takes 8 + 64 = 72 bytes
    // of the same room and can push a frame into the next segment, so the exact count is taken
    // from the writer and compared with what the reader finds.
    ASSERT_GE(w.segments.length(), 4);
    int segments = w.segments.length();
    ASSERT_TRUE(finishavi(w));
    EXPECT_TRUE(aviparses(path, "frames=10 videochunks=10 soundchunks=3 segments=" + std::to_string(segments)));
    if(haveffprobe()) { EXPECT_NE(ffprobeframes(path).find("nb_read_frames=10"), std::string::npos) << ffprobeframes(path); }
}

TEST(aviwriter, toomanysegmentsisafileerror)
{
    tempfolder dir;
    std::string path = dir.file("many.avi");
    aviwriter w;
    ASSERT_TRUE(startwriter(w, path, 4, 2));
    w.segmentlimit = 4 + 8 + 12; // one frame of 12 bytes per segment
    uchar frame[12] = {};
    for(int i = 0; i < AVI_MAXSEGMENTS; i++) ASSERT_TRUE(addavivideo(w, i, frame, 12)) << i;
    EXPECT_EQ(w.segments.length(), AVI_MAXSEGMENTS);
    // Every segment is full and no further one may be opened, so the frame is refused and the flag
    // set. Finishing must still succeed, with the earlier frames intact.
    EXPECT_FALSE(addavivideo(w, AVI_MAXSEGMENTS, frame, 12));
    EXPECT_TRUE(w.toomanysegments);
    ASSERT_TRUE(finishavi(w));
    // The numbers are spelled out, so a change to AVI_MAXSEGMENTS has to be followed here.
    EXPECT_TRUE(aviparses(path, "frames=1024 segments=1024"));
}

TEST(aviwriter, afailedwritekeepsthefilereadable)
{
    tempfolder dir;
    std::string path = dir.file("fail.avi");
    aviwriter w;
    // The test keeps this pointer so that it can set the failing position later, once the header
    // and the first frames are written.
    failingfile *f = new failingfile;
    ASSERT_TRUE(startwriter(w, path, 16, 8, 0, AVI_S16LSB, 2, f));
    for(int i = 0; i < 3; i++) ASSERT_TRUE(addavivideo(w, i, picture(w, i).data(), w.framesize()));
    f->failat = (long long)w.offset + 100; // in the middle of the fourth frame
    EXPECT_FALSE(addavivideo(w, 3, picture(w, 3).data(), w.framesize()));
    EXPECT_TRUE(w.writeerror);
    // A frame counts only once its whole chunk is written.
    EXPECT_EQ(w.frames, 3);
    // Nothing more is written once a write failed.
    EXPECT_FALSE(addavivideo(w, 4, picture(w, 4).data(), w.framesize()));
    // The result is not checked: what matters is that the error stays set and that the file still
    // parses, without the half-written frame.
    finishavi(w);
    EXPECT_TRUE(w.writeerror);
    EXPECT_TRUE(aviparses(path, "frames=3 videochunks=3"));
}

TEST(aviwriter, afailedsegmentswitchkeepstheoldsegment)
{
    tempfolder dir;
    std::string path = dir.file("failswitch.avi");
    aviwriter w;
    failingfile *f = new failingfile;
    ASSERT_TRUE(startwriter(w, path, 16, 8, 0, AVI_S16LSB, 2, f));
    w.segmentlimit = 4 + 2 * (8 + 192);
    for(int i = 0; i < 2; i++) ASSERT_TRUE(addavivideo(w, i, picture(w, i).data(), w.framesize()));
    // The third frame closes the first segment: its index fails half-way.
    f->failat = (long long)w.offset + 40;
    EXPECT_FALSE(addavivideo(w, 2, picture(w, 2).data(), w.framesize()));
    // The new segment is not added when closing the old one fails, so both frames stay reachable
    // through the first.
    EXPECT_EQ(w.segments.length(), 1);
    finishavi(w);
    EXPECT_TRUE(w.writeerror);
    EXPECT_TRUE(aviparses(path, "frames=2 videochunks=2 segments=1"));
}

TEST(aviwriter, unwritablefileisrefused)
{
    aviwriter w;
    initaviwriter(w, "../outside", 16, 8, 24);
    EXPECT_STREQ(w.filename, "../outside"); // a dot anywhere keeps the name
    EXPECT_FALSE(writeaviheader(w));
}

TEST(aviwriter, names)
{
    // Odd sizes round up to even: 321 x 239 becomes 322 x 240, and 1 x 1 becomes 2 x 2. In the
    // last case the "./" is dropped and the backslash turned into a slash; no dot is left in the
    // name, so it does get the ".avi" ending.
    struct { const char *name, *file; int w, h, ew, eh; } cases[] = {
        { "clip", "clip.avi", 320, 240, 320, 240 },
        { "clip.v1/take", "clip.v1/take", 321, 239, 322, 240 }, // a dot anywhere keeps the name
        { "a/./b\\c", "a/b/c.avi", 1, 1, 2, 2 },
    };
    for(auto &c : cases)
    {
        aviwriter w;
        initaviwriter(w, c.name, c.w, c.h, 24);
        EXPECT_STREQ(w.filename, c.file);
        EXPECT_EQ(w.width, c.ew);
        EXPECT_EQ(w.height, c.eh);
    }
}

} // namespace
