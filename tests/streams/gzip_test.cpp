// Gzip streams against the system's gzip tools, and their damaged-file handling.
#include "helpers.h"

#include <zlib.h>

// Checks gzip streams in both directions: written files against the format, the gzip tool and
// zlib, and read files from that tool or assembled by hand. Most tests save a file in the home
// folder, change its bytes where damage is wanted, and open it again. Reading delivers whatever
// can be decoded, and the verdict comes from closestream, which returns false for a damaged or cut
// file, with the reason on the console.
class gziptest : public streamtest {};

TEST_F(gziptest, WritesExactHeaderAndTrailer)
{
    stream *gz = opengzip("abc.gz", "wb");
    ASSERT_NE(gz, nullptr);
    EXPECT_EQ(gz->write("abc", 3), 3u);
    // The position counts uncompressed bytes, not what has reached the file.
    EXPECT_EQ(gz->position(), 3);
    // Closing finishes the compressed data and writes the trailer, so the file is complete only
    // after it.
    EXPECT_TRUE(closestream(gz));
    std::string data = readfilebytes(home + "abc.gz");
    // A 10 byte header and an 8 byte trailer make 18, the least needed for both substr checks
    // below.
    ASSERT_GE(data.size(), 18u);
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(data.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    // The trailer is the CRC-32 of "abc", 0x352441c2, and then the length 3, both with the low
    // byte first.
    EXPECT_EQ(data.substr(data.size() - 8), std::string("\xc2\x41\x24\x35\x03\0\0\0", 8));
}

TEST_F(gziptest, OurFilesPassTheGzipTool)
{
    std::string content = testdata(300000);
    stream *gz = opengzip("big.gz", "wb");
    ASSERT_NE(gz, nullptr);
    // Uneven writes, including a single large one.
    size_t at = 0;
    for(size_t piece : { size_t(1), size_t(7), size_t(16384), size_t(100000), size_t(5) })
    {
        ASSERT_EQ(gz->write(content.data() + at, piece), piece);
        at += piece;
    }
    // The pieces above add up to 116397 bytes, so this one call writes the remaining 183603.
    ASSERT_EQ(gz->write(content.data() + at, content.size() - at), content.size() - at);
    // The checksum covers the uncompressed data and can be read before the stream is closed.
    EXPECT_EQ(gz->checksum(), uint(crc32(0, (const Bytef *)content.data(), uInt(content.size()))));
    ASSERT_TRUE(closestream(gz));
    EXPECT_EQ(runcommand("gzip -t '" + home + "big.gz'"), 0);
    ASSERT_EQ(runcommand("zcat '" + home + "big.gz' > '" + dir + "/big.out'"), 0);
    EXPECT_TRUE(readfilebytes(dir + "/big.out") == content);
}

TEST_F(gziptest, ReadsFilesOfTheGzipTool)
{
    std::string content = testdata(200000, 7);
    ASSERT_TRUE(writefilebytes(home + "named.dat", content));
    for(const char *level : { "-1", "-9" })
    {
        // gzip -N stores the file name in the header.
        std::string gzpath = dir + "/named" + level + ".gz";
        ASSERT_EQ(runcommand(std::string("gzip -N -c ") + level + " '" + home + "named.dat' > '" + gzpath + "'"), 0);
        // Bit 0x08 of the flag byte marks a stored name. Without this check the test could pass
        // without the reader ever having to skip one.
        ASSERT_EQ((uchar)readfilebytes(gzpath)[3] & 0x08, 0x08);
        // The sizes run from single bytes to more than the whole content, so decoding has to
        // resume at many different points and the largest read has to end short.
        for(size_t piece : { size_t(1), size_t(7), size_t(16384), size_t(1) << 20 })
        {
            stream *gz = opengzip(gzpath.c_str(), "rb");
            ASSERT_NE(gz, nullptr) << level;
            std::string got = readall(gz, piece);
            EXPECT_TRUE(got == content) << level << " piece " << piece << " got " << got.size();
            EXPECT_TRUE(gz->atend());
            EXPECT_TRUE(closestream(gz));
        }
    }
    EXPECT_EQ(console(), "");
}

TEST_F(gziptest, PositionSeekAndLength)
{
    std::string content = testdata(100000, 3);
    stream *w = opengzip("s.gz", "wb");
    ASSERT_NE(w, nullptr);
    w->write(content.data(), content.size());
    ASSERT_TRUE(closestream(w));

    stream *gz = opengzip("s.gz", "rb");
    ASSERT_NE(gz, nullptr);
    // The length is that of the uncompressed data. Asking for it must not move the position, as
    // the read below still starts at the first byte.
    EXPECT_EQ(gz->length(), 100000);
    char buf[100];
    ASSERT_EQ(gz->read(buf, 100), 100u);
    EXPECT_EQ(std::string(buf, 100), content.substr(0, 100));
    EXPECT_EQ(gz->position(), 100);
    // Backward seeks restart decoding (first from the buffer, then from the file).
    ASSERT_TRUE(gz->seek(0, SEEK_SET));
    ASSERT_EQ(gz->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), content.substr(0, 10));
    // The last read ended at 10, so moving on by 60000 lands at 60010.
    ASSERT_TRUE(gz->seek(60000, SEEK_CUR));
    ASSERT_EQ(gz->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), content.substr(60010, 10));
    ASSERT_TRUE(gz->seek(5, SEEK_SET));
    ASSERT_EQ(gz->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), content.substr(5, 10));
    // Asked in the middle of reading, the length must again leave the place alone: the next read
    // goes on at 15, which is 5 plus the 10 bytes just read.
    EXPECT_EQ(gz->length(), 100000);
    ASSERT_EQ(gz->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), content.substr(15, 10));
    EXPECT_FALSE(gz->seek(-1, SEEK_SET));
    // To the end; afterwards the finished stream refuses seeks.
    EXPECT_TRUE(gz->seek(0, SEEK_END));
    EXPECT_TRUE(gz->atend());
    EXPECT_FALSE(gz->seek(5, SEEK_END));
    EXPECT_FALSE(gz->seek(0, SEEK_SET));
    EXPECT_TRUE(closestream(gz));
}

TEST_F(gziptest, HeaderVariantsAndRefusals)
{
    // Extra field, name, comment and header CRC are all skipped.
    std::string deflated;
    {
        // Negative window bits make zlib produce bare deflate data with no wrapper of its own, so
        // the cases below can put their own gzip header and trailer round it.
        z_stream z {};
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        char out[256];
        z.next_in = (Bytef *)"hello";
        z.avail_in = 5;
        z.next_out = (Bytef *)out;
        z.avail_out = sizeof(out);
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        deflated.assign(out, sizeof(out) - z.avail_out);
        deflateEnd(&z);
    }
    uint c = crc32(0, (const Bytef *)"hello", 5);
    // The same layout as in a real file: the checksum with its low byte first, then the length 5
    // in four bytes.
    std::string trailer = { char(c), char(c >> 8), char(c >> 16), char(c >> 24), 5, 0, 0, 0 };
    // Flags 0x1e announce four optional parts, which follow in the format's fixed order: extra
    // field, name, comment, header CRC. The extra field starts with its own length, 3. The zero
    // that ends a name is added as a one-character string, because a plain literal stops at its
    // first zero.
    std::string full = std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10) + std::string("\x03\0xyz", 5) + "x" + std::string(1, '\0') +
                       "a comment" + std::string(1, '\0') + "\x12\x34" + deflated + trailer;
    // The header is read while opening, so a bad one shows as a null stream and not as a failed
    // read. A correct header with nothing after it is refused too.
    struct { const char *what; std::string file; bool opens; } cases[] = {
        { "all optional fields", full, true },
        { "name only", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03x", 11) + std::string(1, '\0') + deflated + trailer, true },
        { "reserved flag 0x20", std::string("\x1f\x8b\x08\x20\0\0\0\0\0\x03", 10) + deflated + trailer, false },
        { "header only", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), false },
        { "wrong magic", std::string("\x1f\x8c\x08\0\0\0\0\0\0\x03", 10) + deflated + trailer, false },
        { "not deflate", std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10) + deflated + trailer, false },
        { "name never ends", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03xyz", 13), false },
        { "empty file", "", false },
    };
    for(auto &t : cases)
    {
        ASSERT_TRUE(writefilebytes(home + "h.gz", t.file));
        stream *gz = opengzip("h.gz", "rb");
        EXPECT_EQ(gz != nullptr, t.opens) << t.what;
        if(!gz) continue;
        char buf[16];
        // Sixteen bytes are asked for and five exist, so the read comes back short without being
        // an error.
        EXPECT_EQ(gz->read(buf, sizeof(buf)), 5u) << t.what;
        EXPECT_EQ(std::string(buf, 5), "hello") << t.what;
        EXPECT_TRUE(closestream(gz)) << t.what;
    }
    EXPECT_EQ(opengzip("h.gz", "x"), nullptr);
    EXPECT_EQ(console(), "");
}

TEST_F(gziptest, ReadsThroughAnOuterStreamWithoutOwningIt)
{
    stream *w = opengzip("o.gz", "wb");
    ASSERT_NE(w, nullptr);
    w->writef("%s %d\n", "line", 42);
    w->writeline("second");
    ASSERT_TRUE(closestream(w));
    stream *file = openstream("o.gz", "rb");
    ASSERT_NE(file, nullptr);
    // With a source passed in, the gzip stream reads through it and leaves it open on closing; the
    // test deletes it itself.
    stream *gz = opengzip("o.gz", "rb", file);
    ASSERT_NE(gz, nullptr);
    char line[64];
    ASSERT_TRUE(gz->readline(line, sizeof(line)));
    // readline keeps the line end in the buffer, and writeline added the one after "second".
    EXPECT_STREQ(line, "line 42\n");
    ASSERT_TRUE(gz->readline(line, sizeof(line)));
    EXPECT_STREQ(line, "second\n");
    EXPECT_FALSE(gz->readline(line, sizeof(line)));
    EXPECT_TRUE(closestream(gz));
    // The source is still ours and still open.
    EXPECT_TRUE(file->seek(0, SEEK_SET));
    EXPECT_EQ(file->readbyte(), 0x1f);
    delete file;
}

// Damaged files: the data read stands, the damage is reported once on the
// console, and close() tells the reader that the file was bad.
TEST_F(gziptest, DamagedFilesAreReported)
{
    std::string content = testdata(50000, 5);
    stream *w = opengzip("good.gz", "wb");
    ASSERT_NE(w, nullptr);
    w->write(content.data(), content.size());
    ASSERT_TRUE(closestream(w));
    std::string good = readfilebytes(home + "good.gz");

    std::string badcrc = good;
    // The last 8 bytes are the checksum and then the length, so size - 8 is the lowest checksum
    // byte.
    badcrc[badcrc.size() - 8] ^= 0x55;
    std::string badsize = good;
    // This is the second lowest byte of the length, so flipping its lowest bit changes the stored
    // length by 256.
    badsize[badsize.size() - 3] ^= 1;
    std::string badboth = badcrc;
    badboth[badboth.size() - 4] ^= 1;
    std::string corrupt = good;
    // The damage starts at byte 20, well past the 10 byte header, so the file still opens and
    // fails later, while decoding.
    for(size_t i = 20; i < 60; i++) corrupt[i] = char(0xff);
    // The two flags tell which detail lines are expected in addition when dbggz is 1.
    struct { const char *what; std::string file; const char *message; bool dbgcrc, dbgsize; } cases[] = {
        { "trailer crc", badcrc, "is damaged: its checksum does not match", true, false },
        { "trailer size", badsize, "is damaged: its checksum does not match", false, true },
        { "both", badboth, "is damaged: its checksum does not match", true, true },
        { "no trailer", good.substr(0, good.size() - 8), "is truncated: its trailer is missing", false, false },
        { "cut in the data", good.substr(0, good.size() / 2), "is truncated", false, false },
        { "corrupt data", corrupt, "is damaged", false, false },
    };
    for(int dbg = 0; dbg <= 1; dbg++)
    {
        dbggz = dbg;
        for(auto &t : cases)
        {
            ASSERT_TRUE(writefilebytes(home + "bad.gz", t.file));
            stream *gz = opengzip("bad.gz", "rb");
            ASSERT_NE(gz, nullptr) << t.what;
            std::string got = readall(gz, 4096);
            EXPECT_LE(got.size(), content.size()) << t.what;
            // What was delivered before the damage was noticed must be a correct beginning of the
            // content.
            EXPECT_TRUE(got == content.substr(0, got.size())) << t.what;
            EXPECT_TRUE(gz->atend()) << t.what;
            EXPECT_EQ(gz->read(&got[0], 1), 0u);
            EXPECT_FALSE(closestream(gz)) << t.what;
            std::string out = console();
            // Reading to the end and closing both meet the damage, yet it may be reported just
            // once.
            EXPECT_EQ(count(out, "gzip file bad.gz"), 1) << t.what << ": " << out;
            EXPECT_NE(out.find(t.message), std::string::npos) << t.what << ": " << out;
            EXPECT_EQ(count(out, "gzip crc check failed: read "), dbg && t.dbgcrc ? 1 : 0) << t.what << ": " << out;
            EXPECT_EQ(count(out, "gzip size check failed: read "), dbg && t.dbgsize ? 1 : 0) << t.what << ": " << out;
        }
    }
    char expect[80];
    // "Read" is the length stored in the file and "calculated" the one counted while decoding. The
    // flipped bit turns 50000 into 49744.
    snprintf(expect, sizeof(expect), "gzip size check failed: read %u, calculated %u", uint(content.size()) ^ (1u << 8), uint(content.size()));
    dbggz = 1;
    ASSERT_TRUE(writefilebytes(home + "bad.gz", badsize));
    stream *gz = opengzip("bad.gz", "rb");
    ASSERT_NE(gz, nullptr);
    readall(gz, 100000);
    closestream(gz);
    EXPECT_NE(console().find(expect), std::string::npos);
}

// A file cut inside its data gives every byte that can still be decoded,
// whatever the size of the reads: zlib may hold decoded bytes back after it
// took the last input byte.
TEST_F(gziptest, CutFileGivesTheSameBytesForAnyReadSize)
{
    // The long runs of one letter shrink to very little input, so a few bytes before the cut can
    // stand for thousands of decoded ones that one call cannot always hand out.
    std::string content = std::string(3000, 'x') + testdata(300, 9) + std::string(2000, 'y');
    stream *w = opengzip("cut.gz", "wb");
    ASSERT_NE(w, nullptr);
    w->write(content.data(), content.size());
    ASSERT_TRUE(closestream(w));
    std::string good = readfilebytes(home + "cut.gz");
    // The first cut keeps one byte after the 10 byte header, as a header alone does not open. The
    // last one still lacks the final byte of the compressed data, so the cut falls before the
    // trailer throughout.
    for(size_t cut = 11; cut < good.size() - 8; cut++)
    {
        ASSERT_TRUE(writefilebytes(home + "cut.gz", good.substr(0, cut)));
        std::string first;
        for(size_t piece : { size_t(1), size_t(100000) })
        {
            stream *gz = opengzip("cut.gz", "rb");
            ASSERT_NE(gz, nullptr);
            std::string got = readall(gz, piece);
            closestream(gz);
            EXPECT_TRUE(got == content.substr(0, got.size())) << cut;
            // The byte by byte read sets the amount that the single large read must match.
            if(piece == 1) first = got;
            else EXPECT_EQ(got.size(), first.size()) << "cut at " << cut;
        }
    }
    // The cuts are expected to be reported, so the collected text is dropped.
    console();
}

// A reader that takes exactly the data and closes still gets the trailer checked.
TEST_F(gziptest, ExactReadThenCloseChecksTrailer)
{
    std::string content = testdata(1000, 9);
    stream *w = opengzip("e.gz", "wb");
    ASSERT_NE(w, nullptr);
    w->write(content.data(), content.size());
    ASSERT_TRUE(closestream(w));
    std::string file = readfilebytes(home + "e.gz");
    // Six bytes from the end lies inside the stored checksum, so the data itself decodes without
    // trouble.
    file[file.size() - 6] ^= 1;
    ASSERT_TRUE(writefilebytes(home + "e.gz", file));
    stream *gz = opengzip("e.gz", "rb");
    ASSERT_NE(gz, nullptr);
    std::string buf(content.size(), '\0');
    // Exactly the content is asked for, so no read runs into the end of the data, and closing has
    // to go on to the trailer itself.
    ASSERT_EQ(gz->read(&buf[0], buf.size()), buf.size());
    EXPECT_FALSE(closestream(gz));
    EXPECT_NE(console().find("checksum does not match"), std::string::npos);
    // Stopping early is no error.
    gz = opengzip("e.gz", "rb");
    ASSERT_NE(gz, nullptr);
    // The same damaged file, but after 10 bytes the trailer was not reached, so there is nothing
    // to complain about on closing.
    ASSERT_EQ(gz->read(&buf[0], 10), 10u);
    EXPECT_TRUE(closestream(gz));
    EXPECT_EQ(console(), "");
}

TEST_F(gziptest, FailedSaveKeepsTheOldFile)
{
    ASSERT_TRUE(writefilebytes(home + "keep.gz", "old contents"));
    // A gzip over a target that refuses bytes: the save is abandoned.
    struct fullstream : stream
    {
        // The target takes 100 bytes in total and then accepts 0, like a disk that has filled up.
        size_t room = 100;
        // The target's own close succeeds, so the false from closestream below has to come from
        // the failed write.
        bool close() override { return true; }
        bool atend() override { return false; }
        size_t write(const void *, size_t len) override { size_t n = len < room ? len : room; room -= n; return n; }
    } target;
    // The target is a local object, which works because a gzip stream does not delete an outer
    // stream passed to it.
    stream *gz = opengzip("x", "wb", &target, 1);
    ASSERT_NE(gz, nullptr);
    std::string content = testdata(200000, 11);
    EXPECT_LT(gz->write(content.data(), content.size()), content.size());
    // Once a write has fallen short the stream takes nothing more, so no later piece can follow a
    // gap.
    EXPECT_EQ(gz->write("more", 4), 0u);
    EXPECT_FALSE(closestream(gz));
    EXPECT_EQ(readfilebytes(home + "keep.gz"), "old contents");
}
