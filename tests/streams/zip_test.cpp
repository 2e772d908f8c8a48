// Zip packages: archives made by the zip tool, the mount folder guesses,
// shadowing, member streams, and hostile archives.
#include "helpers.h"

#include <zlib.h>
#include <map>
#include <set>

// Builds zip archives, mounts them with addzip into the folder tree that openstream searches, and
// checks what can be read, listed, refused and unmounted. Archives have two sources: makezip runs
// the zip tool over files kept outside the home folder, while craftzip writes the bytes itself, so
// that tests can bend single header fields. A test typically puts an archive in the home folder,
// mounts it by name, reads members, deletes their streams and unmounts. Mounts are not tied to the
// fixture object, so the fixture removes leftovers after each test.
class ziptest : public streamtest
{
protected:
    // A test that mounts an archive under a new name must add the name to this list. Streams on
    // members have to be deleted before a test ends, since removezip refuses an archive with open
    // files.
    void TearDown() override
    {
        // Unmount whatever a test left mounted.
        for(const char *name : { "pack", "pack2", "maps", "top", "nested", "crafted", "fuzz", "mymaps", "pack.tar", "big" })
            while(findarchive(name)) removezip(name);
        // Comes last because it deletes the folder that holds the archive files.
        streamtest::TearDown();
    }

    // Makes home/zipname.zip with the zip tool from files under a fresh
    // source folder. Called as ASSERT_TRUE(makezip(...)), so that a failure
    // ends the test.
    ::testing::AssertionResult makezip(const std::string &zipname, const std::map<std::string, std::string> &files,
                                       const std::string &options = "")
    {
        // Beside the home folder, not in it, so that openstream cannot find these files on disk
        // and has to go through the archive.
        std::string src = dir + "/src_" + zipname;
        for(auto &f : files)
        {
            std::string path = src + "/" + f.first;
            if(runcommand("mkdir -p \"$(dirname '" + path + "')\"")) return ::testing::AssertionFailure() << "mkdir for " << path;
            ::testing::AssertionResult written = writefilebytes(path, f.second);
            if(!written) return written;
        }
        std::string list;
        for(auto &f : files) list += " '" + f.first + "'";
        // Running inside the source folder makes the member names relative to it. The options come
        // before the archive name, and -X leaves extra file attributes out. Names stand in single
        // quotes, so they must not contain one.
        if(runcommand("cd '" + src + "' && zip -q -X " + options + " '" + zippath(zipname) + "'" + list))
            return ::testing::AssertionFailure() << "zip failed for " << zippath(zipname);
        return ::testing::AssertionSuccess();
    }
    std::string zippath(const std::string &zipname) { return home + zipname + ".zip"; }

    // Goes through openstream, so it shows which copy wins when several archives or the disk have
    // the name. "<missing>" keeps a failed open apart from an empty member.
    std::string readmember(const char *name, size_t piece = 4096)
    {
        stream *s = openstream(name, "rb");
        if(!s) return "<missing>";
        std::string data = readall(s, piece);
        delete s;
        return data;
    }
};

// A small zip writer for archives the zip tool will not make.
struct craftedentry
{
    std::string name, data;
    int method = 0;   // 0 stored, 8 deflated
    // Written to both headers; bit 0 marks a member as encrypted.
    int flags = 0;
    // When not negative it replaces method in the headers alone, and data is stored as it is.
    int rawmethod = -1; // a method number written without compressing
};

// Low byte first, as zip wants: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
static void put16(std::string &s, uint v) { s += char(v); s += char(v >> 8); }
static void put32(std::string &s, uint v) { put16(s, v & 0xffff); put16(s, v >> 16); }

// Compresses in a single call: the output has room for the worst case, so Z_FINISH can complete
// without a loop.
static std::string rawdeflate(const std::string &data)
{
    z_stream z {};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form zip members have.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(uLong(data.size())) + 64, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = uInt(data.size());
    z.next_out = (Bytef *)&out[0];
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes written; total_out is read before deflateEnd releases the
    // state.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes each member's local header and data to zip while gathering its directory entry in dir,
// then appends the directory and the end record. diroffset receives the place of the first
// directory entry, from which the tests count when they patch fields.
static std::string craftzip(const std::vector<craftedentry> &entries, uint *diroffset = nullptr)
{
    std::string zip, dir;
    for(const craftedentry &e : entries)
    {
        std::string body = e.method == 8 ? rawdeflate(e.data) : e.data;
        uint method = e.rawmethod >= 0 ? uint(e.rawmethod) : uint(e.method);
        // The checksum covers the uncompressed data, whatever the storage method.
        uint crc = crc32(0, (const Bytef *)e.data.data(), uInt(e.data.size()));
        // Must be taken before the header is appended, as the directory entry points at the
        // header's first byte.
        uint offset = uint(zip.size());
        put32(zip, 0x04034b50); put16(zip, 20); put16(zip, e.flags); put16(zip, method); put32(zip, 0);
        put32(zip, crc); put32(zip, uint(body.size())); put32(zip, uint(e.data.size()));
        put16(zip, uint(e.name.size())); put16(zip, 0);
        zip += e.name + body;
        // An entry is 46 bytes and the name. Counted from its start, the compressed size is at 20,
        // the full size at 24, the name length at 28 and the local header's offset at 42; the
        // damage tests rely on these places.
        put32(dir, 0x02014b50); put16(dir, 20); put16(dir, 20); put16(dir, e.flags); put16(dir, method); put32(dir, 0);
        put32(dir, crc); put32(dir, uint(body.size())); put32(dir, uint(e.data.size()));
        put16(dir, uint(e.name.size())); put16(dir, 0); put16(dir, 0); put16(dir, 0); put16(dir, 0); put32(dir, 0);
        put32(dir, offset);
        dir += e.name;
    }
    if(diroffset) *diroffset = uint(zip.size());
    uint start = uint(zip.size());
    zip += dir;
    // The end record is 22 bytes with its empty comment: disk numbers at 4, the two entry counts
    // at 8, directory size at 12 and directory offset at 16.
    put32(zip, 0x06054b50); put16(zip, 0); put16(zip, 0); put16(zip, uint(entries.size())); put16(zip, uint(entries.size()));
    put32(zip, uint(dir.size())); put32(zip, start); put16(zip, 0);
    return zip;
}

TEST_F(ziptest, ZipToolArchiveReadsExactly)
{
    std::map<std::string, std::string> files = {
        { "packages/base/big.ogz", testdata(300000, 21) },
        { "packages/base/stored.png", testdata(70000, 22) },
        { "packages/base/small.cfg", "bind x y\n" },
        { "data/one.txt", testdata(1, 23) },
    };
    // -n .png stores the picture; -z takes the archive comment from stdin.
    ASSERT_TRUE(makezip("pack", files, "-n .png -z < /dev/null"));
    std::string packpath = zippath("pack");
    // A comment follows the end record, so the record no longer sits exactly 22 bytes before the
    // end and has to be searched for.
    ASSERT_EQ(runcommand("echo 'a package comment' | zip -q -z '" + packpath + "'"), 0);
    // Makes sure the archive really holds both a stored and a deflated member, or the loops below
    // would test one kind twice.
    ASSERT_EQ(runcommand("unzip -v '" + packpath + "' | grep -q Stored"), 0);
    ASSERT_EQ(runcommand("unzip -v '" + packpath + "' | grep -q Defl"), 0);
    ASSERT_TRUE(addzip("pack"));
    EXPECT_NE(findarchive("pack"), nullptr);
    EXPECT_NE(console().find("added zip pack.zip"), std::string::npos);

    for(auto &f : files)
    {
        // From single bytes up to 1 MB, which is more than the largest member and fetches each one
        // in a single short read.
        for(size_t piece : { size_t(1), size_t(7), size_t(16384), size_t(1) << 20 })
        {
            stream *s = openstream(f.first.c_str(), "rb");
            ASSERT_NE(s, nullptr) << f.first;
            EXPECT_EQ(s->length(), stream::offset(f.second.size()));
            std::string got = readall(s, piece);
            EXPECT_TRUE(got == f.second) << f.first << " piece " << piece << " got " << got.size();
            EXPECT_TRUE(s->atend());
            EXPECT_EQ(s->write("x", 1), 0u);
            delete s;
        }
    }
    // Seeks on a deflated and a stored member.
    for(const char *name : { "packages/base/big.ogz", "packages/base/stored.png" })
    {
        const std::string &want = files[name];
        stream *s = openstream(name, "rb");
        ASSERT_NE(s, nullptr);
        char buf[64];
        ASSERT_EQ(s->read(buf, 64), 64u);
        ASSERT_TRUE(s->seek(0, SEEK_SET)) << name;
        ASSERT_EQ(s->read(buf, 64), 64u);
        EXPECT_EQ(std::string(buf, 64), want.substr(0, 64)) << name;
        // 64 bytes are already read, so this reaches 64 + 50000 = 50064.
        ASSERT_TRUE(s->seek(50000, SEEK_CUR)) << name;
        EXPECT_EQ(s->position(), 50064);
        ASSERT_EQ(s->read(buf, 64), 64u);
        EXPECT_EQ(std::string(buf, 64), want.substr(50064, 64)) << name;
        ASSERT_TRUE(s->seek(-100, SEEK_END)) << name;
        EXPECT_EQ(readall(s, 7), want.substr(want.size() - 100)) << name;
        // Going back after the end was reached: a deflated member has to start decoding afresh,
        // while a stored one only moves.
        ASSERT_TRUE(s->seek(10, SEEK_SET)) << name;
        ASSERT_EQ(s->read(buf, 10), 10u);
        EXPECT_EQ(std::string(buf, 10), want.substr(10, 10)) << name;
        // 7 is none of the SEEK_ origins.
        EXPECT_FALSE(s->seek(0, 7));
        delete s;
    }
    // Two members of one archive read alternately share its file.
    stream *a = openstream("packages/base/big.ogz", "rb"), *b = openstream("packages/base/stored.png", "rb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string ga, gb;
    char buf[1000];
    // The unequal read sizes keep changing where each stream stands in the common file, so a
    // stream relying on the file's own position would get the other's bytes. The stored member
    // ends after 70 reads and then gives 0 while the larger one goes on; the loop stops once both
    // give 0.
    for(;;)
    {
        size_t na = a->read(buf, 777);
        ga.append(buf, na);
        size_t nb = b->read(buf, 1000);
        gb.append(buf, nb);
        if(!na && !nb) break;
    }
    EXPECT_TRUE(ga == files["packages/base/big.ogz"]);
    EXPECT_TRUE(gb == files["packages/base/stored.png"]);
    // Not while members are open.
    EXPECT_FALSE(removezip("pack"));
    EXPECT_NE(console().find("zip pack.zip has open files"), std::string::npos);
    // Deleting the streams ends their hold on the archive, which lets the later removezip succeed.
    delete a;
    delete b;
    // Members cannot be written, so both write modes give null although the name exists.
    EXPECT_EQ(openarchived("packages/base/small.cfg", "wb"), nullptr);
    EXPECT_EQ(openarchived("packages/base/small.cfg", "a"), nullptr);
    EXPECT_TRUE(removezip("pack"));
    EXPECT_NE(console().find("removed zip pack.zip"), std::string::npos);
    EXPECT_EQ(openarchived("packages/base/small.cfg", "rb"), nullptr);
}

TEST_F(ziptest, GzipInsideZip)
{
    std::string content = testdata(400000, 31);
    stream *w = opengzip("packages/base/m.ogz", "wb");
    ASSERT_NE(w, nullptr);
    w->write(content.data(), content.size());
    ASSERT_TRUE(closestream(w));
    std::map<std::string, std::string> files = { { "packages/base/m.ogz", readfilebytes(home + "packages/base/m.ogz") } };
    // With the disk copy gone the gzip data can come only from the archive.
    unlink((home + "packages/base/m.ogz").c_str());
    ASSERT_TRUE(makezip("pack", files));
    ASSERT_TRUE(addzip("pack"));
    stream *gz = opengzip("packages/base/m.ogz", "rb");
    ASSERT_NE(gz, nullptr);
    char buf[100];
    ASSERT_EQ(gz->read(buf, 100), 100u);
    ASSERT_TRUE(gz->seek(0, SEEK_SET));
    ASSERT_EQ(gz->read(buf, 100), 100u);
    // Far enough that going back must seek the zip member itself.
    std::string skip(30000, '\0');
    ASSERT_EQ(gz->read(&skip[0], skip.size()), skip.size());
    // From 30100 back to 10, so decoding starts over at the front and skips 10 bytes.
    ASSERT_TRUE(gz->seek(10, SEEK_SET));
    ASSERT_EQ(gz->read(buf, 100), 100u);
    EXPECT_EQ(std::string(buf, 100), content.substr(10, 100));
    ASSERT_TRUE(gz->seek(0, SEEK_SET));
    EXPECT_TRUE(readall(gz, 333) == content);
    EXPECT_TRUE(closestream(gz));
    // After all the going back, a full read and close must not end in a complaint from the gzip
    // stream.
    EXPECT_EQ(console().find("gzip"), std::string::npos);
}

TEST_F(ziptest, MountGuesses)
{
    // A maps folder is taken for map files and its contents appear in packages/base.
    ASSERT_TRUE(makezip("maps", { { "maps/x.ogz", "map" }, { "maps/x.cfg", "cfg" } }));
    // A map at the top level sends the whole archive to packages/base, the readme included.
    ASSERT_TRUE(makezip("top", { { "x.ogz", "topmap" }, { "readme.txt", "hi" } }));
    // The packages folder lies below data/, so data/ is dropped from names that start with it;
    // other/c.cfg keeps its full name.
    ASSERT_TRUE(makezip("nested", { { "data/packages/textures/a.png", "png" }, { "data/b.cfg", "b" }, { "other/c.cfg", "c" } }));
    ASSERT_TRUE(addzip("maps"));
    EXPECT_EQ(readmember("packages/base/x.ogz"), "map");
    EXPECT_EQ(readmember("packages/base/x.cfg"), "cfg");
    // Both archives supply packages/base/x.ogz; with this one gone the next read has to come from
    // top.
    ASSERT_TRUE(removezip("maps"));
    ASSERT_TRUE(addzip("top"));
    EXPECT_EQ(readmember("packages/base/x.ogz"), "topmap");
    EXPECT_EQ(readmember("packages/base/readme.txt"), "hi");
    ASSERT_TRUE(addzip("nested"));
    EXPECT_EQ(readmember("packages/textures/a.png"), "png");
    EXPECT_EQ(readmember("b.cfg"), "b");
    EXPECT_EQ(readmember("other/c.cfg"), "c");
    // An explicit mount folder and prefix.
    ASSERT_TRUE(addzip("maps", "mnt/here", "maps/"));
    EXPECT_EQ(readmember("mnt/here/x.ogz"), "map");
    ASSERT_TRUE(removezip("maps"));
    // With an empty prefix nothing is stripped, so the member keeps its maps/ folder.
    ASSERT_TRUE(addzip("maps", "m", ""));
    EXPECT_EQ(readmember("maps/x.ogz"), "map"); // a one-letter mount folder is dropped
}

TEST_F(ziptest, ShadowingNamesAndListing)
{
    ASSERT_TRUE(makezip("pack", { { "packages/base/a.ogz", "first" }, { "packages/base/b.ogz", "b" } }));
    // Neither the file in sub nor packages/basement.ogz belongs in a listing of packages/base: one
    // lies a folder deeper, the other merely begins with the same letters.
    ASSERT_TRUE(makezip("pack2", { { "packages/base/a.ogz", "second" }, { "packages/base/sub/c.ogz", "c" }, { "packages/basement.ogz", "no" } }));
    ASSERT_TRUE(addzip("pack"));
    // Both spellings mean the same archive, so this is a second mount and is refused.
    EXPECT_FALSE(addzip("pack.zip"));
    EXPECT_NE(console().find("already added zip pack.zip"), std::string::npos);
    ASSERT_TRUE(addzip("pack2"));
    // The archive added last wins.
    EXPECT_EQ(readmember("packages/base/a.ogz"), "second");
    size_t len = 0;
    char *whole = readwholefile("packages/base/a.ogz", &len, true);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, len), "second");
    free(whole);
    // The archives come before the disk.
    runcommand("mkdir -p '" + home + "packages/base'");
    ASSERT_TRUE(writefilebytes(home + "packages/base/a.ogz", "disk"));
    ASSERT_TRUE(writefilebytes(home + "packages/base/d.ogz", "disk"));
    EXPECT_EQ(readmember("packages/base/a.ogz"), "second");

    growarray<char *> names;
    // The result counts the archives that have the folder, not the names, of which there are
    // three.
    EXPECT_EQ(listzipnames("packages/base", "ogz", names), 2);
    std::multiset<std::string> got;
    // The set copies each name before it is freed. A multiset ignores order but keeps duplicates,
    // as a shadowed file is listed once for each place that has it.
    for(char *n : names) { got.insert(n); free(n); }
    EXPECT_EQ(got, (std::multiset<std::string>{ "a", "a", "b" }));
    // The pointers in it are already freed and must not be met again by the next loop.
    names.clear();
    EXPECT_EQ(listnames("packages/base", "ogz", names), 3); // home folder and two archives
    got.clear();
    for(char *n : names) { got.insert(n); free(n); }
    EXPECT_EQ(got, (std::multiset<std::string>{ "a", "a", "a", "b", "d" }));

    ASSERT_TRUE(removezip("pack2"));
    // Taking away the later archive uncovers the earlier one, which still comes before the copy on
    // disk.
    EXPECT_EQ(readmember("packages/base/a.ogz"), "first");
    EXPECT_FALSE(removezip("pack2"));
    EXPECT_NE(console().find("zip pack2.zip is not loaded"), std::string::npos);
}

TEST_F(ziptest, ArchiveNames)
{
    ASSERT_TRUE(makezip("mymaps", { { "packages/a.cfg", "a" } }));
    ASSERT_TRUE(addzip("mymaps"));
    EXPECT_NE(findarchive("mymaps.zip"), nullptr);
    EXPECT_TRUE(removezip("mymaps.zip"));
    // A name whose last four characters hold a dot keeps its name.
    runcommand("cp '" + home + "mymaps.zip' '" + home + "pack.tar'");
    ASSERT_TRUE(addzip("pack.tar"));
    // The newline in the search text proves that nothing was appended to the name.
    EXPECT_NE(console().find("added zip pack.tar\n"), std::string::npos);
    EXPECT_TRUE(removezip("pack.tar"));
    EXPECT_FALSE(addzip("nonexistent"));
    EXPECT_NE(console().find("could not open file nonexistent.zip"), std::string::npos);
}

TEST_F(ziptest, SkippedAndRefusedMembers)
{
    std::vector<craftedentry> entries(8);
    entries[0].name = "packages/ok.cfg";          entries[0].data = "fine";
    entries[1].name = "packages/deflated.cfg";    entries[1].data = testdata(5000, 41); entries[1].method = 8;
    entries[2].name = "packages/empty.cfg";       entries[2].data = "";
    entries[3].name = "packages/bzip.cfg";        entries[3].data = "compressed otherwise"; entries[3].rawmethod = 12;
    entries[4].name = "../../escape.cfg";         entries[4].data = "escape";
    entries[5].name = "/etc/absolute.cfg";        entries[5].data = "absolute";
    // The first two .. cancel packages/a and the third leaves the root, so the name comes out as
    // ../up.cfg, which is how the message below gives it.
    entries[6].name = "packages/a/../../../up.cfg"; entries[6].data = "up";
    entries[7].name = "packages/secret.cfg";      entries[7].data = "secret"; entries[7].flags = 1;
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", craftzip(entries)));
    ASSERT_TRUE(addzip("crafted"));
    // Keeps the mounting messages, which are checked after the reads.
    std::string out = console();
    EXPECT_EQ(readmember("packages/ok.cfg"), "fine");
    EXPECT_TRUE(readmember("packages/deflated.cfg", 7) == entries[1].data);
    stream *s = openarchived("packages/deflated.cfg", "rb");
    ASSERT_NE(s, nullptr);
    // A deflated member refuses a target before its start, unlike the stored one below.
    EXPECT_FALSE(s->seek(-1, SEEK_SET));
    EXPECT_TRUE(s->seek(10, SEEK_SET));
    EXPECT_TRUE(s->seek(-5, SEEK_CUR));
    EXPECT_EQ(s->position(), 5);
    delete s;
    s = openarchived("packages/ok.cfg", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->seek(-1, SEEK_SET)); // stored members clamp to their data
    EXPECT_EQ(s->position(), 0);
    EXPECT_TRUE(s->seek(99, SEEK_SET));
    // 99 is cut to 4, the size of "fine".
    EXPECT_EQ(s->position(), 4);
    EXPECT_TRUE(s->atend() || s->readbyte() == -1);
    delete s;
    for(const char *name : { "packages/empty.cfg", "packages/bzip.cfg", "../../escape.cfg", "/etc/absolute.cfg", "../up.cfg", "packages/secret.cfg" })
        EXPECT_EQ(openarchived(name, "rb"), nullptr) << name;
    EXPECT_NE(out.find("skipping encrypted file packages/secret.cfg in zip"), std::string::npos) << out;
    EXPECT_NE(out.find("skipping file ../../escape.cfg in zip"), std::string::npos) << out;
    EXPECT_NE(out.find("skipping file /etc/absolute.cfg in zip"), std::string::npos) << out;
    EXPECT_NE(out.find("skipping file ../up.cfg in zip"), std::string::npos) << out;
    // With dbgzip the accepted members are listed.
    ASSERT_TRUE(removezip("crafted"));
    dbgzip = 1;
    // Throws away the removal message, so that out holds just what the second mount prints. The
    // listing is made while mounting, hence the remount with dbgzip set.
    console();
    ASSERT_TRUE(addzip("crafted"));
    out = console();
    EXPECT_NE(out.find("crafted.zip: file packages/ok.cfg, size 4, compress 0, flags 0"), std::string::npos) << out;
    EXPECT_NE(out.find("file packages/deflated.cfg, size 5000, compress 8"), std::string::npos) << out;
    EXPECT_EQ(out.find("file packages/bzip.cfg,"), std::string::npos) << out;
}

TEST_F(ziptest, ToolEncryptionAndZip64AreRefused)
{
    // The password applies to both members. Each is skipped, no entry is left, and so the mount as
    // a whole fails, whereas one encrypted member among others is merely left out.
    ASSERT_TRUE(makezip("pack", { { "packages/a.cfg", "plain" }, { "packages/b.cfg", "secret text" } }, "-P password"));
    EXPECT_FALSE(addzip("pack"));
    std::string out = console();
    EXPECT_NE(out.find("skipping encrypted file packages/a.cfg"), std::string::npos) << out;
    EXPECT_NE(out.find("could not read directory in zip"), std::string::npos) << out;
    EXPECT_EQ(findarchive("pack"), nullptr);

    ASSERT_TRUE(makezip("big", { { "packages/a.cfg", "plain" } }, "-fz"));
    // Confirms that -fz did produce a ZIP64 archive, without which the refusal below would prove
    // nothing.
    ASSERT_NE(readfilebytes(home + "big.zip").find("PK\x06\x07"), std::string::npos); // the ZIP64 locator
    EXPECT_FALSE(addzip("big"));
    EXPECT_NE(console().find("zip big.zip is a ZIP64 archive, which is not supported"), std::string::npos);
    EXPECT_EQ(findarchive("big"), nullptr);
}

// Damaged central directories give a clear message and never a crash.
TEST_F(ziptest, DamagedDirectories)
{
    std::vector<craftedentry> entries(3);
    entries[0].name = "packages/a.cfg"; entries[0].data = "aaaa";
    entries[1].name = "packages/b.cfg"; entries[1].data = testdata(3000, 51); entries[1].method = 8;
    entries[2].name = "packages/c.cfg"; entries[2].data = "cc";
    uint diroffset = 0;
    std::string good = craftzip(entries, &diroffset);
    // Start of the end record, which craftzip writes without a comment and so with exactly 22
    // bytes.
    size_t end = good.size() - 22;

    // Overwrites bytes in a copy of the good archive without changing its size, so all other
    // offsets stay valid. Patches with zero bytes need an explicit length, or the literal would
    // end at the first one.
    auto patched = [&](size_t at, std::string bytes) { std::string z = good; z.replace(at, bytes.size(), bytes); return z; };
    struct { const char *what; std::string zip; } cases[] = {
        { "cut in the directory", good.substr(0, diroffset + 30) },
        { "no end record", good.substr(0, end) },
        { "empty file", "" },
        { "not a zip", std::string(5000, 'x') },
        { "directory offset beyond the file", patched(end + 16, std::string("\xff\xff\x00\x00", 4)) },
        { "directory size beyond the record", patched(end + 12, std::string("\x00\x10\x00\x00", 4)) },
        { "no entries", patched(end + 8, std::string("\0\0\0\0", 4)) },
        { "disk numbers differ", patched(end + 4, std::string("\x01\x00", 2)) },
        { "bad entry signature", patched(diroffset, "PK\x09\x09") },
    };
    for(auto &t : cases)
    {
        ASSERT_TRUE(writefilebytes(home + "crafted.zip", t.zip));
        EXPECT_FALSE(addzip("crafted")) << t.what;
        EXPECT_NE(console().find("could not read directory in zip crafted.zip"), std::string::npos) << t.what;
        EXPECT_EQ(findarchive("crafted"), nullptr) << t.what;
        // Without this, an archive mounted against expectation would make the next case fail as
        // already added.
        if(findarchive("crafted")) removezip("crafted");
    }

    // A name length running past the directory ends the walk after the good entries.
    std::string longname = patched(diroffset + 46 + 14 + 28, "\xff\x7f");
    // The first entry takes 46 bytes and a 14-letter name, so the patch hits the second entry's
    // name length and makes it 32767. The walk stops there: a.cfg is known, c.cfg is never
    // reached.
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", longname));
    ASSERT_TRUE(addzip("crafted"));
    EXPECT_EQ(readmember("packages/a.cfg"), "aaaa");
    EXPECT_EQ(openarchived("packages/c.cfg", "rb"), nullptr);
    ASSERT_TRUE(removezip("crafted"));

    // A local header offset pointing elsewhere: that member fails to open.
    std::string badlocal = patched(diroffset + 42, std::string("\x05\x00\x00\x00", 4));
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", badlocal));
    // Mounting still succeeds, because the local header is looked at when a member is opened.
    // Offset 5 holds no header signature, which affects this one member.
    ASSERT_TRUE(addzip("crafted"));
    EXPECT_EQ(openarchived("packages/a.cfg", "rb"), nullptr);
    EXPECT_EQ(readmember("packages/c.cfg"), "cc");
    ASSERT_TRUE(removezip("crafted"));

    // Seeded random damage anywhere in the archive: mounting and reading
    // whatever mounts must stay memory-safe (the sanitizers watch).
    uint seed = 12345;
    for(int round = 0; round < 300; round++)
    {
        std::string z = good;
        // Between 1 and 8 bytes are overwritten, by the round number.
        int flips = 1 + round % 8;
        for(int i = 0; i < flips; i++)
        {
            seed = seed * 1103515245u + 12345u;
            // The low bits of this generator repeat after short periods, so the place is taken
            // from higher ones.
            size_t at = (seed >> 8) % z.size();
            seed = seed * 1103515245u + 12345u;
            z[at] = char(seed >> 16);
        }
        ASSERT_TRUE(writefilebytes(home + "fuzz.zip", z));
        // A refused mount is a valid outcome here; only archives that mount are read.
        if(!addzip("fuzz")) continue;
        for(const char *name : { "packages/a.cfg", "packages/b.cfg", "packages/c.cfg" })
        {
            stream *s = openarchived(name, "rb");
            if(!s) continue;
            std::string got = readall(s, 1000);
            // 3000 bytes is the largest member's real size; altered size fields must not bring out
            // more.
            EXPECT_LE(got.size(), 3000u);
            // Its result does not matter: the second pass exists to run the going back and the
            // small reads on damaged data.
            s->seek(0, SEEK_SET);
            readall(s, 7);
            delete s;
        }
        // Must succeed, as the streams are deleted by now, and it frees the name for the next
        // round.
        EXPECT_TRUE(removezip("fuzz"));
    }
}

TEST_F(ziptest, MemberLyingAboutItsSize)
{
    std::vector<craftedentry> entries(1);
    entries[0].name = "packages/a.cfg"; entries[0].data = testdata(1000, 61); entries[0].method = 8;
    uint diroffset = 0;
    std::string z = craftzip(entries, &diroffset);
    // The directory claims 10 bytes: never more is delivered.
    z.replace(diroffset + 24, 4, std::string("\x0a\0\0\0", 4));
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", z));
    ASSERT_TRUE(addzip("crafted"));
    // The data really inflates to 1000 bytes; reading stops at the 10 the directory states.
    EXPECT_EQ(readmember("packages/a.cfg", 100), entries[0].data.substr(0, 10));
    // A compressed size reaching past the file: the member is refused.
    z.replace(diroffset + 20, 4, std::string("\0\0\x10\0", 4));
    // The old archive has to be unmounted before its file is rewritten, and its name must be free
    // for the next addzip. The new compressed size is 0x100000, or 1048576 bytes, far more than
    // the file has.
    ASSERT_TRUE(removezip("crafted"));
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", z));
    ASSERT_TRUE(addzip("crafted"));
    EXPECT_EQ(openarchived("packages/a.cfg", "rb"), nullptr);
    EXPECT_NE(console().find("lies outside the archive"), std::string::npos);
}

// Deflate expands at most 1032 times: a member claiming more is refused at
// mounting, so nobody sizes a buffer by the claim; the most compressible real
// data stays readable.
TEST_F(ziptest, MemberClaimingMoreThanDeflateCanGive)
{
    std::vector<craftedentry> entries(2);
    entries[0].name = "packages/zeros.bin"; entries[0].data = std::string(1 << 20, '\0'); entries[0].method = 8;
    entries[1].name = "packages/claims.cfg"; entries[1].data = testdata(1000, 62); entries[1].method = 8;
    uint diroffset = 0;
    std::string z = craftzip(entries, &diroffset);
    // Confirms that the zeros come close to the limit: 1048576 bytes must shrink to 1048 or fewer,
    // so a check set too tight would refuse this honest member.
    ASSERT_LT(rawdeflate(entries[0].data).size() * 1000, entries[0].data.size()); // over 1000 times smaller
    // The second directory entry claims 2 GB.
    size_t second = z.find("PK\1\2", diroffset + 4);
    // The search began 4 bytes into the directory, past the first entry's own signature, so it
    // finds the second entry.
    ASSERT_NE(second, std::string::npos);
    // Offset 24 is the full size, now 0x7fffffff. Even 1000 compressed bytes could give about a
    // million at 1032 to 1, far below that.
    z.replace(second + 24, 4, std::string("\xff\xff\xff\x7f", 4));
    ASSERT_TRUE(writefilebytes(home + "crafted.zip", z));
    ASSERT_TRUE(addzip("crafted"));
    EXPECT_NE(console().find("skipping file packages/claims.cfg in zip crafted.zip: its sizes disagree"), std::string::npos);
    EXPECT_EQ(openarchived("packages/claims.cfg", "rb"), nullptr);
    size_t len = 0;
    char *zeros = readwholefile("packages/zeros.bin", &len);
    ASSERT_NE(zeros, nullptr);
    // Refusing one member leaves the other in place and readable to its full length.
    EXPECT_EQ(len, entries[0].data.size());
    free(zeros);
}
