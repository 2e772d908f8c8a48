// The stream interface's defaults, disk files and safe saving.
#include "helpers.h"
#include "memstream.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// Checks the stream interface's default operations over a string in memory, then real files opened
// by names relative to a fresh home folder. The in-memory tests need no folder and use plain TEST;
// this empty fixture gives the file tests their folder and captured messages. Those tests write
// through a stream, close it and compare what is on disk. Order matters there: a save opened with
// "w" reaches its final name at closestream, so checks before and after the close expect different
// contents.
class streamfiletest : public streamtest {};

TEST(streamdefaults, Readline)
{
    memstream m("ab");
    char buf[8];
    // The size counts the terminator, so 1 leaves room for no character: the call succeeds with an
    // empty string and consumes nothing, and the next call still gets "ab".
    EXPECT_TRUE(m.readline(buf, 1));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(m.readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "ab");
    EXPECT_FALSE(m.readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "");

    memstream lines("one\ntwo\nlonger line");
    EXPECT_TRUE(lines.readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "one\n");
    EXPECT_TRUE(lines.readline(buf, 5));
    EXPECT_STREQ(buf, "two\n");
    // A size of 5 just held "two\n" and its terminator; here it cuts the line after 4 characters,
    // and the rest stays for the next call.
    EXPECT_TRUE(lines.readline(buf, 5));
    EXPECT_STREQ(buf, "long");
    EXPECT_TRUE(lines.readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "er line");
}

TEST(streamdefaults, LengthBytesAndNumbers)
{
    memstream m(std::string("\xff\x01\x02\x03\x04\x05\x06\x07\x08", 9));
    EXPECT_EQ(m.readbyte(), 255);
    EXPECT_EQ(m.length(), 9);
    EXPECT_EQ(m.position(), 1);
    // Values are read low byte first: 01 02 03 04 gives 0x04030201. After 1 + 4 + 2 bytes two of
    // the nine remain, too few for another uint, and a short read yields 0.
    EXPECT_EQ(m.getlil<uint>(), 0x04030201u);
    EXPECT_EQ(m.getlil<ushort>(), 0x0605);
    EXPECT_EQ(m.getlil<uint>(), 0u); // only 3 bytes left
    m.pos = 9;
    EXPECT_EQ(m.readbyte(), -1);
    memstream w("");
    EXPECT_TRUE(w.putlil<int>(-2));
    EXPECT_TRUE(w.putlil<float>(1.0f));
    // The explicit length 8 is needed because the float 1.0 (0x3f800000) starts with zero bytes,
    // which would end a plain literal after the int.
    EXPECT_EQ(w.data, std::string("\xfe\xff\xff\xff\x00\x00\x80\x3f", 8));
    w.pos = 0;
    EXPECT_EQ(w.getlil<int>(), -2);
    EXPECT_EQ(w.getlil<float>(), 1.0f);

    memstream noseek("abc");
    noseek.canseek = false;
    // The default length is measured by seeking, so a stream that refuses to seek reports -1.
    EXPECT_EQ(noseek.length(), -1);
}

TEST(streamdefaults, WriteHelpers)
{
    memstream m("");
    std::string big(600, 'x');
    EXPECT_EQ(m.writef("%s", big.c_str()), 600u);
    EXPECT_EQ(m.data, big);
    m.data.clear();
    m.pos = 0;
    EXPECT_EQ(m.writef("%d-%s", 7, "a"), 3u);
    EXPECT_TRUE(m.writeline("line"));
    EXPECT_TRUE(m.writetext("t"));
    EXPECT_TRUE(m.writebyte(0x41));
    // Only writeline adds a newline: "7-a", then "line\n", "t" and the byte 0x41, which is A.
    EXPECT_EQ(m.data, "7-aline\ntA");
}

// The forward-only moves of the decoding streams, over more than one piece.
TEST(streamdefaults, SkipAndSeekEndByReading)
{
    std::string text = testdata(1300);
    memstream m(text);
    EXPECT_TRUE(skipbyreading(&m, 0));
    EXPECT_TRUE(skipbyreading(&m, 1100));
    EXPECT_EQ(m.readbyte(), uchar(text[1100]));
    // After 1100 skipped bytes and one read, 199 of 1300 remain. The skip fails but still consumes
    // them.
    EXPECT_FALSE(skipbyreading(&m, 1000)); // runs out at the end
    EXPECT_TRUE(m.atend());

    memstream e(text);
    EXPECT_FALSE(seekendbyreading(&e, -1)); // still reads up to the end
    EXPECT_TRUE(e.atend());
    e.pos = 3;
    EXPECT_TRUE(seekendbyreading(&e, 0));
    EXPECT_EQ(e.position(), stream::offset(text.size()));
    // Both helpers must work by reading alone; the jump to 3 above set pos directly and is not
    // counted.
    EXPECT_EQ(e.seeks, 0);
}

TEST_F(streamfiletest, FileStreamBasics)
{
    std::string content = testdata(100);
    // A 0xff byte must come back as 255, distinct from the -1 that readbyte gives at the end.
    content[50] = char(0xff);
    ASSERT_TRUE(writefilebytes(home + "f.dat", content));
    stream *f = openstream("f.dat", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    ASSERT_EQ(f->read(buf, 10), 10u);
    EXPECT_EQ(f->length(), 100);
    EXPECT_EQ(f->position(), 10);
    ASSERT_TRUE(f->seek(50, SEEK_SET));
    EXPECT_EQ(f->readbyte(), 255);
    ASSERT_TRUE(f->seek(0, SEEK_END));
    EXPECT_EQ(f->readbyte(), -1);
    EXPECT_TRUE(f->atend());
    EXPECT_TRUE(closestream(f));

    stream *w = openstream("text.txt", "w");
    ASSERT_NE(w, nullptr);
    std::string big(600, 'y');
    EXPECT_EQ(w->writef("%s", big.c_str()), 600u);
    EXPECT_TRUE(w->writeline(""));
    EXPECT_TRUE(w->writetext("ab"));
    EXPECT_TRUE(w->writebyte('\n'));
    // Nothing appears under the name before the save is complete.
    EXPECT_FALSE(fileexists(home + "text.txt"));
    EXPECT_TRUE(closestream(w));
    EXPECT_EQ(readfilebytes(home + "text.txt"), big + "\nab\n");

    stream *r = openstream("text.txt", "r");
    ASSERT_NE(r, nullptr);
    std::vector<char> line(1000);
    EXPECT_TRUE(r->readline(line.data(), line.size()));
    // 600 letters and the newline, which readline keeps.
    EXPECT_EQ(strlen(line.data()), 601u);
    EXPECT_TRUE(r->readline(line.data(), 2));
    EXPECT_STREQ(line.data(), "a");
    EXPECT_TRUE(r->readline(line.data(), line.size()));
    EXPECT_STREQ(line.data(), "b\n");
    EXPECT_FALSE(r->readline(line.data(), line.size()));
    delete r;

    // Appending writes straight into the file.
    stream *a = openstream("text.txt", "a");
    ASSERT_NE(a, nullptr);
    a->writetext("more");
    EXPECT_TRUE(closestream(a));
    EXPECT_EQ(readfilebytes(home + "text.txt"), big + "\nab\nmore");
}

TEST_F(streamfiletest, SaveReplacesAtomicallyAndKeepsPermissions)
{
    ASSERT_TRUE(writefilebytes(home + "keys.cfg", "old"));
    // The save goes through another file, so the old file's mode has to be carried over to it;
    // 0600 differs from the usual default and would show a loss.
    chmod((home + "keys.cfg").c_str(), 0600);
    stream *w = openstream("keys.cfg", "w");
    ASSERT_NE(w, nullptr);
    w->writetext("new");
    EXPECT_EQ(readfilebytes(home + "keys.cfg"), "old");
    EXPECT_TRUE(closestream(w));
    EXPECT_EQ(readfilebytes(home + "keys.cfg"), "new");
    struct stat st;
    ASSERT_EQ(stat((home + "keys.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An abandoned save leaves nothing behind.
    filestream *fs = static_cast<filestream *>(openstream("keys.cfg", "w"));
    ASSERT_NE(fs, nullptr);
    fs->writetext("partial");
    // discard has to come before the delete, so that ending the stream does not put "partial" in
    // place of "new".
    fs->discard();
    delete fs;
    EXPECT_EQ(readfilebytes(home + "keys.cfg"), "new");
    growarray<char *> names;
    listdirnames(home.c_str(), false, nullptr, names);
    EXPECT_EQ(names.length(), 3); // ".", ".." and keys.cfg: no temporary file left
    for(char *n : names) free(n);
}

// A disk that fills up in the middle of a save: the write fails, an error is
// printed, close reports it, and the old file stays whole.
TEST_F(streamfiletest, FailedSaveKeepsOldFile)
{
    std::string old = testdata(5000, 2);
    ASSERT_TRUE(writefilebytes(home + "map.ogz", old));
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error instead, as on a full disk.
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // 20000 lies between the old file's 5000 bytes and the 100000 to be written. Only the soft
    // limit is lowered, so the saved one can be put back.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    stream *gz = opengzip("map.ogz", "wb", nullptr, 0); // level 0: the data stays big
    // Noted now because gz may not be used after closestream.
    bool opened = gz != nullptr;
    std::string content = testdata(100000, 4);
    if(gz) gz->write(content.data(), content.size());
    bool closed = closestream(gz);
    stream *plain = openstream("plain.txt", "w");
    if(plain) plain->write(content.data(), content.size());
    bool plainclosed = closestream(plain);

    // Limit and handler are restored before the checks, as a failing ASSERT leaves the test at
    // once and would pass both on to later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldhandler);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(plainclosed);
    EXPECT_TRUE(readfilebytes(home + "map.ogz") == old);
    EXPECT_FALSE(fileexists(home + "plain.txt"));
    std::string out = console();
    EXPECT_NE(out.find("could not write file " + home + "map.ogz"), std::string::npos) << out;
    EXPECT_NE(out.find("could not write file " + home + "plain.txt"), std::string::npos) << out;
    growarray<char *> names;
    listdirnames(home.c_str(), false, nullptr, names);
    EXPECT_EQ(names.length(), 3) << "temporary files left behind";
    for(char *n : names) free(n);
}

TEST_F(streamfiletest, TempFile)
{
    stream *t = opentempfile("demos/rec.dmo", "w+b");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(fileexists(home + "demos"));
    EXPECT_FALSE(fileexists(home + "demos/rec.dmo"));
    EXPECT_TRUE(t->writetext("hello"));
    // Moving between the write and the read is required on a stream open for both, and brings the
    // position back to the text.
    ASSERT_TRUE(t->seek(0, SEEK_SET));
    char buf[6] = {};
    EXPECT_EQ(t->read(buf, 5), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(t->length(), 5);
    delete t;
}
