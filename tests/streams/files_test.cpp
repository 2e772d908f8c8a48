// Path helpers, the home and package folders, the search order and listing.
#include "helpers.h"

#include <algorithm>
#include <set>

// Checks the path helpers on plain strings, then lookup, refusal of writes, listing and folder
// creation on real folders. The filestest cases build package folders under the fixture's dir,
// register them as search folders and fill them with small files, so that the path or the contents
// show which folder answered. The home and search folders are shared global state, which is why
// some tests clear them before trying another arrangement. Messages are checked through the
// fixture's console text.
class filestest : public streamtest {};

TEST(paths, Normalize)
{
    // A ".." removes the part before it, and one with nothing left to remove stays:
    // "a/b/../../../x" gives "../x". A "." or ".." at the very end, with no slash after it, is
    // kept. Commands in angle brackets are stepped over, and "&" starts a new path, so in
    // "a\b&<x>c/../d&e/./f" the ".." removes just "c". An unclosed "<" leaves the text as it was.
    struct { const char *in, *out; } cases[] = {
        { "./a", "a" },
        { "a/b/../c", "a/c" },
        { "data\\sub\\..\\x.cfg", "data/x.cfg" },
        { "a/./b/./c", "a/b/c" },
        { "../x", "../x" },
        { "a/../../x", "../x" },
        { "a/b/../../x", "x" },
        { "a/b/../../../x", "../x" },
        { "../a/../x", "../x" },
        { "a/..", "a/.." },
        { "a/.", "a/." },
        { "/./a/../b", "/b" },
        { "<grey>a/./b\\c", "<grey>a/b/c" },
        { "<grey><mad:1>x/../y", "<grey><mad:1>y" },
        { "<grey./x\\y", "<grey./x\\y" },
        { "a/b&c\\d", "a/b&c/d" },
        { "a\\b&<x>c/../d&e/./f", "a/b&<x>d&e/f" },
        { "", "" },
    };
    for(auto &t : cases)
    {
        // normalizepath changes its argument in place and needs a writable copy, while
        // normalizedcopy accepts the literal. Both must agree.
        textbuf buf;
        copytext(buf, t.in);
        EXPECT_STREQ(normalizepath(buf), t.out) << t.in;
        EXPECT_STREQ(normalizedcopy(t.in), t.out) << t.in;
    }
}

TEST(paths, FolderJoinParent)
{
    textbuf f;
    copytext(f, "packages\\base");
    // The result is the length before a slash is added: 13 for "packages\base", then 14 once the
    // slash is already there.
    EXPECT_EQ(fixfolder(f), 13u);
    EXPECT_STREQ(f, "packages/base/");
    EXPECT_EQ(fixfolder(f), 14u);
    EXPECT_STREQ(f, "packages/base/");
    // An empty name stays empty, since adding a slash would turn it into the root folder.
    copytext(f, "");
    EXPECT_EQ(fixfolder(f), 0u);
    EXPECT_STREQ(f, "");

    // Commands at the front of the name move ahead of the folder. The order is prefix, the name's
    // own commands, then the extra command, and the path comes last.
    EXPECT_STREQ(joinpath("packages", "<noff>sky/a.jpg"), "<noff>packages/sky/a.jpg");
    EXPECT_STREQ(joinpath("packages", "<a><b>x.png", "<pre>", "<cmd>"), "<pre><a><b><cmd>packages/x.png");
    EXPECT_STREQ(joinpath(nullptr, "x.png", nullptr, "<stub>"), "<stub>x.png");
    EXPECT_STREQ(joinpath("dir", "<broken.png"), "dir/<broken.png");
    std::string longname(300, 'n');
    // The 304 characters of "dir/" and the name are cut to 259, which leaves room for the closing
    // zero in 260 bytes.
    EXPECT_EQ(strlen(joinpath("dir", longname.c_str())), 259u);

    EXPECT_STREQ(parentpath("a/b/c.cfg"), "a/b");
    // Either kind of slash separates, and the last one is where the cut is made; the rest is
    // returned unchanged.
    EXPECT_STREQ(parentpath("a\\b/c\\d"), "a\\b/c");
    EXPECT_STREQ(parentpath("c.cfg"), "");
    EXPECT_STREQ(parentpath("/c.cfg"), "");
}

TEST(paths, ExpandHome)
{
    const char *old = getenv("HOME");
    // The value is copied because setenv can invalidate the pointer from getenv. Afterwards old
    // serves just to tell whether HOME was set at all.
    std::string saved = old ? old : "";
    setenv("HOME", "/Users/a", 1);
    textbuf buf;
    copytext(buf, "~/games");
    EXPECT_TRUE(expandhome(buf, sizeof(buf), "~/games"));
    EXPECT_STREQ(buf, "/Users/a/games");
    copytext(buf, "x/$HOME/~y");
    // "$HOME" is replaced in the middle of a name, but "~" counts at the front alone. The doubled
    // slash stays, as expansion does not tidy the path.
    EXPECT_TRUE(expandhome(buf, sizeof(buf), "x/$HOME/~y"));
    EXPECT_STREQ(buf, "x//Users/a/~y");
    copytext(buf, "plain");
    EXPECT_TRUE(expandhome(buf, sizeof(buf), "plain"));
    EXPECT_STREQ(buf, "plain");

    clearsearchdirs();
    ASSERT_TRUE(setuserdir("/h"));
    // Without HOME the expansion fails, and the callers then refuse the folder and leave homedir
    // at its earlier value.
    unsetenv("HOME");
    copytext(buf, "~/games");
    EXPECT_FALSE(expandhome(buf, sizeof(buf), "~/games"));
    EXPECT_FALSE(setuserdir("~/games"));
    EXPECT_STREQ(homedir, "/h/");
    EXPECT_FALSE(addsearchdir("$HOME/packages"));
    EXPECT_FALSE(setuserdir(""));
    EXPECT_STREQ(homedir, "/h/");
    setenv("HOME", "/Users/a", 1);
    EXPECT_TRUE(setuserdir("~/q\\x/"));
    EXPECT_STREQ(homedir, "/Users/a/q/x/");
    clearsearchdirs();
    if(old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// Reading looks in the home folder, then the package folders in order (each
// filtered ones only for its own names), then at the name itself.
TEST_F(filestest, SearchOrder)
{
    std::string pk1 = dir + "/pk1/", pk2 = dir + "/opt/game/";
    ASSERT_EQ(runcommand("mkdir -p '" + pk1 + "data' '" + pk2 + "data' '" + pk2 + "packages/mod' '" + pk1 + "packages/mod' '" + home + "data'"), 0);
    ASSERT_TRUE(addsearchdir(pk1.c_str()));
    // The name ends in "packages/mod", so the folder above it becomes the search root and
    // "packages/mod" its filter.
    ASSERT_TRUE(addsearchdir((pk2 + "packages/mod").c_str()));
    ASSERT_TRUE(writefilebytes(pk1 + "data/x.cfg", "pk1"));
    ASSERT_TRUE(writefilebytes(pk2 + "data/x.cfg", "pk2"));
    ASSERT_TRUE(writefilebytes(pk2 + "packages/mod/m.cfg", "mod"));

    // Both package roots hold this name; pk1 answers because it was registered first and has no
    // filter.
    EXPECT_EQ(std::string(resolvepath("data/x.cfg", "r")), pk1 + "data/x.cfg");
    ASSERT_TRUE(writefilebytes(home + "data/x.cfg", "home"));
    EXPECT_EQ(std::string(resolvepath("data/x.cfg", "r")), home + "data/x.cfg");
    // The filtered folder is searched only for names under its filter.
    EXPECT_EQ(std::string(resolvepath("packages/mod/m.cfg", "r")), pk2 + "packages/mod/m.cfg");
    ASSERT_TRUE(writefilebytes(pk1 + "packages/mod/m.cfg", "pk1mod"));
    EXPECT_EQ(std::string(resolvepath("packages/mod/m.cfg", "r")), pk1 + "packages/mod/m.cfg");
    // pk2's data/x.cfg is never reached through the filtered folder.
    unlink((home + "data/x.cfg").c_str());
    unlink((pk1 + "data/x.cfg").c_str());
    // With the home and pk1 copies gone, the plain name comes back even though pk2 still holds
    // such a file.
    EXPECT_STREQ(resolvepath("data/x.cfg", "r"), "data/x.cfg");

    stream *s = openstream("packages/mod/m.cfg", "r");
    ASSERT_NE(s, nullptr);
    char buf[16] = {};
    // One byte is held back from the zeroed buffer, so the text stays terminated.
    s->read(buf, sizeof(buf) - 1);
    EXPECT_STREQ(buf, "pk1mod");
    delete s;
    EXPECT_EQ(openstream("missing.cfg", "r"), nullptr);
}

TEST_F(filestest, WritesStayInsideTheHomeFolder)
{
    // Missing folders are made on the way.
    EXPECT_EQ(std::string(resolvepath("config/deep/y.cfg", "w")), home + "config/deep/y.cfg");
    EXPECT_TRUE(fileexists(home + "config/deep"));
    // The ".." is resolved before the home folder is put in front, so this name stays inside and
    // is allowed.
    EXPECT_EQ(std::string(resolvepath("a/../z.cfg", "w")), home + "z.cfg");
    EXPECT_EQ(console(), "");

    // What counts is where a name leads after normalizing: "a/../../x.cfg" becomes "../x.cfg",
    // which climbs out. Absolute names, backslash spellings, a bare ".." and the empty name are
    // refused as well.
    const char *refused[] = { "/etc/passwd", "../x.cfg", "a/../../x.cfg", "a/b/../../../x", "\\abs", "..", "", "a\\..\\..\\x" };
    for(const char *name : refused)
    {
        EXPECT_EQ(resolvepath(name, "w"), nullptr) << name;
        // Appending falls under the same rule as writing.
        EXPECT_EQ(resolvepath(name, "ab"), nullptr) << name;
        EXPECT_EQ(openstream(name, "wb"), nullptr) << name;
        EXPECT_EQ(opengzip(name, "wb"), nullptr) << name;
        std::string out = console();
        EXPECT_NE(out.find("refusing to write"), std::string::npos) << name << ": " << out;
    }
    EXPECT_FALSE(fileexists(dir + "/x.cfg"));
    // Reading by an absolute name is fine.
    ASSERT_TRUE(writefilebytes(dir + "/abs.txt", "abs"));
    stream *s = openstream((dir + "/abs.txt").c_str(), "r");
    ASSERT_NE(s, nullptr);
    delete s;

    // Without a home folder, writes stay in the current folder.
    clearsearchdirs();
    EXPECT_STREQ(resolvepath("a/./b.cfg", "w"), "a/b.cfg");
    EXPECT_EQ(resolvepath("../b.cfg", "w"), nullptr);
    EXPECT_NE(console().find("current folder"), std::string::npos);
}

TEST_F(filestest, Listing)
{
    std::string pk = dir + "/opt/game/";
    ASSERT_EQ(runcommand("mkdir -p '" + pk + "packages/base' '" + home + "packages/base' '" + pk + "packages/other'"), 0);
    ASSERT_TRUE(addsearchdir((pk + "packages/base/").c_str()));
    // The extension must end the name and something must stand before it, so ".ogz" and
    // "three.ogz.bak" are left out.
    ASSERT_TRUE(writefilebytes(home + "packages/base/one.ogz", ""));
    ASSERT_TRUE(writefilebytes(home + "packages/base/.ogz", ""));
    ASSERT_TRUE(writefilebytes(home + "packages/base/notes.txt", ""));
    ASSERT_TRUE(writefilebytes(pk + "packages/base/two.ogz", ""));
    ASSERT_TRUE(writefilebytes(pk + "packages/base/three.ogz.bak", ""));

    growarray<char *> names;
    EXPECT_EQ(listnames("packages/base/", "ogz", names), 2); // no ./packages/base here
    // A multiset ignores the order of the folder listing but would still show a name that was
    // added twice.
    std::multiset<std::string> got;
    // The array holds plain pointers, and the caller has to free the strings before clearing it.
    for(char *n : names) { got.insert(n); free(n); }
    EXPECT_EQ(got, (std::multiset<std::string>{ "one", "two" }));

    names.clear();
    // A null extension means no filter: names come back whole, with "." and ".." among them.
    EXPECT_TRUE(listdirnames((home + "packages/base").c_str(), false, nullptr, names));
    got.clear();
    for(char *n : names) { got.insert(n); free(n); }
    EXPECT_EQ(got, (std::multiset<std::string>{ ".", "..", "one.ogz", ".ogz", "notes.txt" }));
    names.clear();
    EXPECT_FALSE(listdirnames((home + "none").c_str(), false, nullptr, names));
    EXPECT_EQ(names.length(), 0);
}

TEST_F(filestest, AccessAndMakedir)
{
    EXPECT_TRUE(makedir((home + "newdir/").c_str()));
    // False means that no folder was made, which includes the case where it already exists.
    EXPECT_FALSE(makedir((home + "newdir").c_str()));
    // For writing, the folder has to exist but the file need not; for reading, the file itself
    // must be there.
    EXPECT_TRUE(canaccessfile((home + "newdir/file").c_str(), "w"));
    EXPECT_FALSE(canaccessfile((home + "newdir/file").c_str(), "r"));
    EXPECT_FALSE(canaccessfile((home + "nodir/file").c_str(), "a"));
    ASSERT_TRUE(writefilebytes(home + "newdir/file", "x"));
    EXPECT_TRUE(canaccessfile((home + "newdir/file").c_str(), "rb"));
}
