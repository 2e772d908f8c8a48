// dumplms: every page as a PNG in the home folder, named after the map's
// last path part, last row first.
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Declared as a local, it is removed by its destructor even when a failed ASSERT returns from the
// test early.
struct tempfolder
{
    std::string path;
    tempfolder()
    {
        char tmpl[] = "/tmp/qmdumplmsXXXXXX";
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        path = mkdtemp(tmpl);
    }
    ~tempfolder()
    {
        std::string cmd = "rm -rf '" + path + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

lightmappage *patternpage(int type, int bpp, int seed)
{
    lightmappage *p = new lightmappage;
    p->type = type;
    p->bpp = bpp;
    p->data = static_cast<uchar *>(malloc(size_t(bpp) << 18));
    // On a 3-byte page a row of 1536 bytes advances i * 7 / 3 by 3584, a multiple of 256, so
    // without the i >> 11 term all rows would be equal and a missing flip would pass.
    for(size_t i = 0; i < size_t(bpp) << 18; i++) p->data[i] = uchar(i * 7 / 3 + seed + (i >> 11));
    lightmaps.add(p);
    return p;
}

TEST(dumplms, writeseverypageflipped)
{
    tempfolder home;
    ASSERT_TRUE(setuserdir(home.path.c_str()));
    // Emptying the list first gives the two pages the indices 0 and 1, which the file names use.
    resetlightmaps(false);
    patternpage(LM_PLAIN, 3, 1);
    patternpage(LM_ALPHA, 4, 2);
    onmapload("sub/room");
    dumplms();
    for(int i = 0; i < 2; i++)
    {
        std::string name = home.path + "/lightmap_room_" + std::to_string(i) + ".png";
        ASSERT_EQ(access(name.c_str(), R_OK), 0) << name;
        imagedata image;
        ASSERT_TRUE(readplainimage(name.c_str(), image)) << name;
        const lightmappage &p = *lightmaps[i];
        ASSERT_EQ(image.width, LM_PAGESIZE);
        ASSERT_EQ(image.height, LM_PAGESIZE);
        ASSERT_EQ(image.bpp, p.bpp);
        // A pitch of 0 is taken as tightly packed rows.
        int pitch = image.pitch ? image.pitch : LM_PAGESIZE * image.bpp;
        // Rows are counted, not asserted singly, so a bad page reports one failure.
        int rowbytes = LM_PAGESIZE * p.bpp, mismatched = 0;
        for(int y = 0; y < LM_PAGESIZE; y++)
            if(memcmp(image.data + size_t(y) * pitch, p.data + size_t(LM_PAGESIZE - 1 - y) * rowbytes, rowbytes)) mismatched++;
        EXPECT_EQ(mismatched, 0) << name;
    }
    // A map name without folders is used whole.
    onmapload("plain");
    dumplms();
    EXPECT_EQ(access((home.path + "/lightmap_plain_1.png").c_str(), R_OK), 0);
    resetlightmaps(false);
    onmapload("");
    clearsearchdirs();
}
}
