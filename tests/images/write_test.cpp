// Image writers read back by SDL_image (and PNG by Python's zlib), run-length
// TGA packets, failures that keep old files, screenshot names and the
// normal-map commands.
#include "helpers.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <sys/stat.h>

namespace {

// Saves small generated images with the PNG, TGA and BMP writers and checks what lands on disk, by
// decoding the files with SDL_image or Python, or by looking at their raw bytes. Expected pixels
// come from asrgba and decoded ones from loadrgba, both as flat RGBA lists, so one vector
// comparison covers every layout. The compression levels, screenshot format and screenshot folder
// are globals shared by all the tests, so the fixture puts them back to fixed values around each
// one. Tests change them freely before calling a writer, which picks them up from there.
struct imagewrite : imagehome
{
    void SetUp() override
    {
        imagehome::SetUp();
        compresspng = 9;
        compresstga = 1;
        screenshotformat = IMG_PNG;
    }
    void TearDown() override
    {
        compresspng = 9;
        compresstga = 1;
        screenshotformat = IMG_PNG;
        // The folder name is a heap string that whoever replaces it must free, so a fresh empty
        // copy goes in rather than a literal, which a later free could not take.
        free(screenshotdir);
        screenshotdir = dupstring("");
        imagehome::TearDown();
    }
    std::string filebytes(const char *name) const
    {
        std::string data;
        FILE *f = fopen(path(name).c_str(), "rb");
        // A file that cannot be opened gives an empty string, the same as an empty file; exists()
        // tells the two apart.
        if(!f) return data;
        char buf[4096];
        size_t n;
        while((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
        fclose(f);
        return data;
    }
    bool exists(const char *name) const
    {
        struct stat st;
        // stat returns 0 on success, and it succeeds for folders as well as files, which the
        // screenshot folder check relies on.
        return !stat(path(name).c_str(), &st);
    }
};

// What SDL_image reads from a file, as RGBA bytes row by row.
static std::vector<int> loadrgba(const std::string &path, int &w, int &h)
{
    std::vector<int> out;
    SDL_Surface *s = IMG_Load(path.c_str());
    // On a failed load the result is empty and w and h keep the caller's values, so the comparison
    // with the expected pixels fails instead of crashing.
    if(!s) return out;
    // With red in the lowest byte of each 32-bit pixel, a little-endian machine stores the bytes
    // as R, G, B, A, the order asrgba produces.
    SDL_Surface *c = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    // With source alpha switched off the blit copies the alpha channel; left on, it would blend
    // the colours into the empty surface and lose the alpha. Sources without alpha come out as
    // 255.
    SDL_SetAlpha(s, 0, 0);
    SDL_BlitSurface(s, nullptr, c, nullptr);
    w = s->w;
    h = s->h;
    for(int y = 0; y < c->h; y++)
        for(int x = 0; x < c->w * 4; x++) out.push_back(static_cast<uchar *>(c->pixels)[y * c->pitch + x]);
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
    return out;
}

// The image's pixels as RGBA, rows in picture order (or reversed).
static std::vector<int> asrgba(const imagedata &image, bool flip, bool keepalpha = true)
{
    std::vector<int> out;
    for(int y = 0; y < image.height; y++)
    {
        // Rows are found through the pitch, so padding would be skipped. With flip and a height of
        // 7, y = 0 reads row 6 and y = 6 reads row 0.
        const uchar *p = image.data + size_t(flip ? image.height - 1 - y : y) * image.pitch;
        for(int x = 0; x < image.width; x++, p += image.bpp)
        {
            // One and two byte pixels are grey, so the first byte fills all three colours, and the
            // second byte of a two byte pixel is alpha. For example (40, 200) becomes 40, 40, 40,
            // 200.
            int r = p[0], g = image.bpp >= 3 ? p[1] : p[0], b = image.bpp >= 3 ? p[2] : p[0];
            int a = image.bpp == 2 ? p[1] : (image.bpp == 4 ? p[3] : 255);
            out.insert(out.end(), { r, g, b, keepalpha ? a : 255 });
        }
    }
    return out;
}

static void noiseimage(imagedata &image, int w, int h, int bpp, unsigned seed)
{
    // The pattern repeats every 15 pixels: 5 of constant 42, then 10 of noise. At 3 bytes a pixel,
    // bytes 0 to 14 are 42, 15 to 44 are noise, and 45 starts the next run.
    image.setdata(w, h, bpp);
    std::vector<uchar> n = noise(image.calcsize(), seed);
    // Some runs, so that run-length packets of both kinds appear.
    for(size_t i = 0; i < n.size(); i++) image.data[i] = (i / (bpp * 5)) % 3 == 0 ? 42 : n[i];
}

TEST_F(imagewrite, roundtrips)
{
    // Every pixel size is written at compression levels 0 and 9, both upright and flipped. The
    // seed differs for each combination, so a stale out.png from the previous round would not
    // match.
    for(int bpp = 1; bpp <= 4; bpp++)
        for(int level : { 0, 9 })
            for(bool flip : { false, true })
            {
                imagedata image;
                noiseimage(image, 13, 7, bpp, unsigned(bpp * 100 + level + flip));
                compresspng = level;
                ASSERT_TRUE(writepng("out.png", image, flip));
                int w = 0, h = 0;
                std::vector<int> back = loadrgba(path("out.png"), w, h);
                // Folds both dimensions into one check: 13 * 100 + 7 = 1307. A failed load leaves
                // 0.
                EXPECT_EQ(w * 100 + h, 1307);
                EXPECT_EQ(back, asrgba(image, flip)) << "png bpp " << bpp << " level " << level << " flip " << flip;
                // Read again through our own reader: 1 byte stays grey.
                if(bpp == 1)
                {
                    imagedata grey;
                    ASSERT_TRUE(readplainimage("out.png", grey));
                    EXPECT_EQ(grey.bpp, 1);
                }
            }
    for(int bpp = 3; bpp <= 4; bpp++)
        for(int rle = 0; rle <= 1; rle++)
            for(bool flip : { false, true })
            {
                imagedata image;
                // A row of 300 pixels is longer than the 128 that one run-length packet can hold,
                // so the writer has to split rows into several packets.
                noiseimage(image, 300, 5, bpp, unsigned(bpp + rle * 10 + flip));
                compresstga = rle;
                ASSERT_TRUE(writetga("out.tga", image, flip));
                // The third header byte of a TGA is the image type: 10 for run-length true colour,
                // 2 for uncompressed true colour.
                EXPECT_EQ(uchar(filebytes("out.tga")[2]), rle ? 10 : 2);
                int w = 0, h = 0;
                EXPECT_EQ(loadrgba(path("out.tga"), w, h), asrgba(image, flip)) << "tga bpp " << bpp << " rle " << rle;
                imagedata bmp;
                noiseimage(bmp, 11, 5, bpp, unsigned(bpp + flip));
                writeimage("out.bmp", IMG_BMP, bmp, flip);
                // BMP keeps the colours only.
                std::vector<int> back = loadrgba(path("out.bmp"), w, h);
                // Alpha is forced to 255 on the decoded side, and asrgba does the same with
                // keepalpha false, so that just the colours are compared.
                for(size_t i = 3; i < back.size(); i += 4) back[i] = 255;
                EXPECT_EQ(back, asrgba(bmp, flip, false)) << "bmp bpp " << bpp;
            }
}

TEST_F(imagewrite, pngbyzlib)
{
    // Python's zlib reads the chunks, checks their CRCs and inflates the rows.
    const char *script =
        "import struct, sys, zlib\n"
        "for name in sys.argv[1:]:\n"
        "    d = open(name, 'rb').read()\n"
        "    assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "    pos, idat, hdr, kinds = 8, b'', None, []\n"
        "    while pos < len(d):\n"
        "        n, = struct.unpack('>I', d[pos:pos + 4]); t = d[pos + 4:pos + 8]; body = d[pos + 8:pos + 8 + n]\n"
        "        crc, = struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])\n"
        "        assert crc == zlib.crc32(t + body) & 0xffffffff, t\n"
        "        kinds.append(t.decode())\n"
        "        if t == b'IHDR': hdr = struct.unpack('>IIBBBBB', body)\n"
        "        if t == b'IDAT': idat += body\n"
        "        pos += 12 + n\n"
        "    assert kinds == ['IHDR', 'IDAT', 'IEND'], kinds\n"
        "    w, h, depth, ctype = hdr[:4]\n"
        "    raw = zlib.decompress(idat)\n"
        "    bpp = {0: 1, 4: 2, 2: 3, 6: 4}[ctype]\n"
        "    rows = [raw[y * (w * bpp + 1):(y + 1) * (w * bpp + 1)] for y in range(h)]\n"
        "    assert all(r[0] == 0 for r in rows) and len(raw) == h * (w * bpp + 1)\n"
        "    print(ctype, ''.join(r[1:].hex() for r in rows))\n";
    FILE *f = fopen(path("check.py").c_str(), "w");
    ASSERT_TRUE(f);
    fputs(script, f);
    fclose(f);
    // PNG colour types indexed by bytes per pixel minus one: grey, grey with alpha, RGB, RGBA. The
    // script maps them back to bytes per pixel to cut the inflated data into rows.
    static const int colortypes[] = { 0, 4, 2, 6 };
    std::string args, expect;
    for(int bpp = 1; bpp <= 4; bpp++)
        for(int level : { 0, 9 })
        {
            imagedata image;
            noiseimage(image, 40, 9, bpp, unsigned(bpp * 3 + level));
            compresspng = level;
            std::string name = "z" + std::to_string(bpp) + "_" + std::to_string(level) + ".png";
            ASSERT_TRUE(writepng(name.c_str(), image, true));
            args += " '" + path(name.c_str()) + "'";
            expect += std::to_string(colortypes[bpp - 1]) + " ";
            // The file was written flipped, so the expected hex starts with the bottom row. Each
            // image gives one line, the colour type, a space and the row bytes, in the order the
            // names were added to args, matching what the script prints.
            for(int y = image.height - 1; y >= 0; y--)
                for(int x = 0; x < image.width * bpp; x++)
                {
                    char hex[3];
                    snprintf(hex, sizeof(hex), "%02x", image.data[y * image.pitch + x]);
                    expect += hex;
                }
            expect += "\n";
        }
    int status = 0;
    std::string out = runpython(path("check.py"), args, status);
    // A failed assert in the script ends Python with a non-zero status, so wrong signatures, CRCs,
    // chunk order or row filters show up here before the pixels are compared.
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, expect);
}

TEST_F(imagewrite, zipbeforedisk)
{
    // The same name in a mounted zip and on disk: the zip's image is read.
    imagedata disk, zipped;
    makeimage(disk, 1, 1, 3, { 1, 2, 3 });
    makeimage(zipped, 1, 1, 3, { 9, 8, 7 });
    // The picture meant for the zip is first written under another name and then packed as
    // textures/pic.png, so the disk file of that name can hold different pixels.
    ASSERT_TRUE(writepng("pic.png", zipped));
    FILE *f = fopen(path("zip.py").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'textures/pic.png')\n", f);
    fclose(f);
    int status = 0;
    runpython(path("zip.py"), "'" + path("pics.zip") + "' '" + path("pic.png") + "'", status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(writepng("textures/pic.png", disk));
    imagedata image;
    ASSERT_TRUE(readplainimage("textures/pic.png", image));
    // Before the zip is mounted the disk file is read, which proves that the later change of
    // pixels comes from mounting it.
    EXPECT_EQ(pixels(image), (std::vector<int>{ 1, 2, 3 }));
    ASSERT_TRUE(addzip(path("pics.zip").c_str()));
    // The extra "./" checks that the path is tidied before it is looked up in the zip, whose entry
    // is named textures/pic.png.
    ASSERT_TRUE(readplainimage("textures/./pic.png", image));
    EXPECT_EQ(pixels(image), (std::vector<int>{ 9, 8, 7 }));
    EXPECT_TRUE(fileexists("textures/pic.png"));
    EXPECT_FALSE(fileexists("textures/none.png"));
    // Unmounted again so that the zip does not shadow files read by later tests.
    removezip(path("pics.zip").c_str());
}

// The packet headers of a run-length TGA file holding one row.
static std::vector<int> tgapackets(const std::string &data, int bpp)
{
    std::vector<int> packets;
    // Packets start after the 18 byte header, with no ID field or colour map expected in between.
    // A head with the top bit set is a run, followed by one pixel; otherwise that many pixels
    // follow. Head 0xFF gives -128, while head 0x03 gives 4 and at 4 bytes a pixel moves on by 1 +
    // 4 * 4 = 17.
    for(size_t pos = 18; pos < data.size();)
    {
        int head = uchar(data[pos]);
        packets.push_back(head & 0x80 ? -((head & 0x7F) + 1) : head + 1); // runs negative
        pos += 1 + size_t(head & 0x80 ? 1 : (head & 0x7F) + 1) * bpp;
    }
    return packets;
}

TEST_F(imagewrite, tgaruns)
{
    imagedata image;
    makeimage(image, 300, 1, 3, std::vector<int>(900, 7));
    ASSERT_TRUE(writetga("runs.tga", image));
    // A run stops at 128 pixels, and a one pixel literal comes before the next run: 128 + 1 + 128
    // + 1 + 42 = 300.
    EXPECT_EQ(tgapackets(filebytes("runs.tga"), 3), (std::vector<int>{ -128, 1, -128, 1, -42 }));
    // A A B C C C: run 2, then a literal that ends only at a pixel equal to B.
    makeimage(image, 6, 1, 4, { 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 });
    ASSERT_TRUE(writetga("abc.tga", image));
    std::string data = filebytes("abc.tga");
    EXPECT_EQ(tgapackets(data, 4), (std::vector<int>{ -2, 4 }));
    // Bytes 16 and 17 are the pixel depth, 32 bits here, and the descriptor. A descriptor of 0
    // means rows stored bottom first and no alpha bits declared.
    EXPECT_EQ(uchar(data[16]), 32);
    EXPECT_EQ(uchar(data[17]), 0);
    // Packets never span rows.
    makeimage(image, 2, 2, 3, std::vector<int>(12, 9));
    ASSERT_TRUE(writetga("rows.tga", image));
    EXPECT_EQ(tgapackets(filebytes("rows.tga"), 3), (std::vector<int>{ -2, -2 }));
}

TEST_F(imagewrite, failureskeepoldfiles)
{
    imagedata good;
    makeimage(good, 2, 2, 3, std::vector<int>(12, 100));
    ASSERT_TRUE(writepng("keep.png", good));
    std::string before = filebytes("keep.png");
    imagedata bad;
    // Two bytes per pixel is a layout the TGA writer refuses, and five is one the PNG writer
    // refuses. Both are aimed at the existing keep.png, whose bytes must stay as they were.
    makeimage(bad, 2, 2, 2, std::vector<int>(8, 1));
    EXPECT_FALSE(writetga("keep.png", bad));
    EXPECT_TRUE(consolehas("failed saving tga to keep.png"));
    bad.setdata(2, 2, 5);
    EXPECT_FALSE(writepng("keep.png", bad));
    EXPECT_TRUE(consolehas("failed saving png to keep.png"));
    EXPECT_EQ(filebytes("keep.png"), before);

    // A folder that cannot be made: nothing written, an error printed.
    FILE *f = fopen(path("plainfile").c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    for(int format = 0; format <= 2; format++)
    {
        // Cleared each round, so that a message from the previous format cannot satisfy the check.
        clearconsole();
        writeimage("plainfile/x.img", format, good);
        EXPECT_TRUE(consolehas("could not write to plainfile/x.img")) << format;
    }
    // Names that leave the home folder are refused.
    clearconsole();
    evalint("screenshot ../escape.png");
    EXPECT_TRUE(consolehas("refusing ../escape.png"));
    clearconsole();
    // The source is a valid image, so the refusal can come only from the absolute destination
    // name.
    flipnormalmapy("/tmp/qmescape.tga", "keep.png");
    EXPECT_TRUE(consolehas("refusing /tmp/qmescape.tga"));
    struct stat st;
    EXPECT_NE(stat("/tmp/qmescape.tga", &st), 0);
    // No temporary files are left behind.
    std::string listing;
    // The -A option lists hidden files too, so a leftover temporary file with a leading dot would
    // also break the exact match below.
    FILE *p = popen(("ls -A '" + dir + "'").c_str(), "r");
    char buf[256];
    while(fgets(buf, sizeof(buf), p)) listing += buf;
    pclose(p);
    EXPECT_EQ(listing, "keep.png\nplainfile\n");
}

TEST_F(imagewrite, screenshotnames)
{
    elapsedmillis = 1234;
    // Each case gives folder, name, returned format and resulting path. A known extension picks
    // the format in any letter case, an unknown one such as .jpg gets the default appended, and an
    // empty name is built from the clock set above. A slash is added only if the folder lacks a
    // trailing slash or backslash, and -1 means the name was refused.
    struct { const char *dir, *name; int format; const char *file; } cases[] = {
        { "", "", IMG_PNG, "screenshot_1234.png" },
        { "", "shot.TGA", IMG_TGA, "shot.TGA" },
        { "", "shot.jpg", IMG_PNG, "shot.jpg.png" },
        { "", "a.bmp", IMG_BMP, "a.bmp" },
        { "shots", "shot.png", IMG_PNG, "shots/shot.png" },
        { "shots/", "x", IMG_PNG, "shots/x.png" },
        { "shots\\", "x", IMG_PNG, "shots\\x.png" },
        { "", "../x.png", -1, "" },
        { "", "/abs.png", -1, "" },
        { "../up", "x.png", -1, "" },
    };
    for(auto &c : cases)
    {
        free(screenshotdir);
        screenshotdir = dupstring(c.dir);
        char buf[260];
        EXPECT_EQ(screenshotname(c.name, buf, sizeof(buf)), c.format) << c.dir << " " << c.name;
        // For refused names the buffer's content is left unchecked.
        if(c.format >= 0) { EXPECT_STREQ(buf, c.file); }
    }
    EXPECT_TRUE(exists("shots")); // the folder is made
    screenshotformat = IMG_TGA;
    free(screenshotdir);
    screenshotdir = dupstring("");
    char buf[260];
    EXPECT_EQ(screenshotname("", buf, sizeof(buf)), IMG_TGA);
    EXPECT_STREQ(buf, "screenshot_1234.tga");
    // The fixture does not restore the clock, so the test does it itself.
    elapsedmillis = 0;
}

TEST_F(imagewrite, normalmaps)
{
    imagedata src;
    makeimage(src, 2, 1, 3, { 10, 20, 30, 40, 250, 60 });
    ASSERT_TRUE(writepng("n.png", src));
    evalint("flipnormalmapy flipped.tga n.png");
    imagedata out;
    ASSERT_TRUE(readplainimage("flipped.tga", out));
    // Flipping replaces green by 255 minus green, so 20 becomes 235 and 250 becomes 5; red and
    // blue stay.
    EXPECT_EQ(pixels(out), (std::vector<int>{ 10, 235, 30, 40, 5, 60 }));

    // Merging: n(a) + 2 n(b) normalised; written over the second file.
    imagedata a, b;
    makeimage(a, 2, 1, 3, std::vector<int>(6, 255));
    makeimage(b, 2, 1, 4, { 0, 0, 0, 9, 0, 0, 0, 9 });
    ASSERT_TRUE(writepng("a.png", a));
    ASSERT_TRUE(writepng("b.png", b));
    mergenormalmaps("a.png", "b.png");
    ASSERT_TRUE(readplainimage("b.png", out));
    // Byte 255 stands for 1 and byte 0 for -1, so each axis sums to 1 + 2 * -1 = -1. Normalising
    // gives -0.577, and (-0.577 + 1) * 127.5 = 53.9 is cut to 53. The fourth byte of b.png is gone
    // from the result.
    EXPECT_EQ(pixels(out), (std::vector<int>{ 53, 53, 53, 53, 53, 53 }));

    // Different sizes, or inputs of fewer than three bytes: nothing written.
    imagedata small, grey;
    makeimage(small, 1, 1, 3, { 1, 2, 3 });
    ASSERT_TRUE(writepng("small.png", small));
    std::string before = filebytes("b.png");
    mergenormalmaps("small.png", "b.png");
    EXPECT_EQ(filebytes("b.png"), before);
    // Grey has the same 2 x 1 size as b.png, so the merge below can be turned down only for its
    // pixel layout, not for its size.
    makeimage(grey, 2, 1, 1, { 5, 6 });
    ASSERT_TRUE(writepng("grey.png", grey));
    flipnormalmapy("greyflip.tga", "grey.png");
    EXPECT_FALSE(exists("greyflip.tga"));
    mergenormalmaps("grey.png", "b.png");
    EXPECT_EQ(filebytes("b.png"), before);
    flipnormalmapy("none.tga", "missing.png");
    EXPECT_FALSE(exists("none.tga"));
}

} // namespace
