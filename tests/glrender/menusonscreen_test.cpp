// The shipped menus as the main menu shows them on 4:3 and 16:9 screens:
// every one at the text size of the menus (none shrunk to fit), and none
// over the logo's lettering: below it, or with the logo left out behind a
// menu too tall for the room below it. The lettering is read from the logo
// image itself, placed as the background screen places the logo.
#include "guitestwindow.h"
#include "engine/gui/gui.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <string>

namespace
{
struct MenusOnScreen : GuiTest
{
    enet_uint32 oldlanhost = 0;
    int oldsearchlan = 0;
    void SetUp() override
    {
        GuiTest::SetUp();
        if(IsSkipped()) return;
        // The servers menu searches the LAN when it opens: here on loopback.
        oldlanhost = lanpinghost;
        oldsearchlan = searchlan;
        lanpinghost = htonl(INADDR_LOOPBACK);
        ASSERT_TRUE(runscriptfile("data/menus.cfg", true));
        mainmenu = 1;
        guifadein = 0;
        // Below the HUD's own limit in the main menu on any screen of 480
        // lines or more.
        guiscalelimit = 0.9f;
    }
    void TearDown() override
    {
        // Out of the main menu first: there cleargui keeps the main menu open.
        mainmenu = 0;
        evalint("cleargui");
        guifadein = 1;
        clearservers(true);
        lanpinghost = oldlanhost;
        searchlan = oldsearchlan;
        GuiTest::TearDown();
    }
};

// The fraction of the logo image's height above which all its visible
// pixels lie.
float letteringbottom()
{
    imagedata logo;
    if(!readplainimage("data/logo.png", logo) || logo.bpp != 4) return 1;
    for(int y = logo.height - 1; y >= 0; y--)
        for(int x = 0; x < logo.width; x++)
            if(logo.data[y * logo.pitch + x * 4 + 3]) return (y + 1) / float(logo.height);
    return 0;
}

// A server list that fills the servers menu's first page with its widest
// cells: full servers of the longest mode name with long maps and
// descriptions, one of another protocol, some that have not answered, and
// a long host name that could not be looked up.
void fillserverlist()
{
    clearservers(true);
    const enet_uint32 host = htonl(0x7F000001);
    for(int i = 0; i < 3; i++)
    {
        serverentry *e = newserverentry(("127.0.0." + std::to_string(20 + i)).c_str(), 28785 + 2 * i, host);
        e->ping = 999;
        for(int a : { 259, 19, 3599, 16, 4 }) e->attributes.add(a);
        e->players = 16;
        copytext(e->map, "averylongmapname", sizeof(e->map));
        copytext(e->description, "a description as long as any server sends", sizeof(e->description));
    }
    serverentry *old = newserverentry("127.0.0.30", 30000, host);
    old->ping = 20;
    old->attributes.add(258);
    newserverentry("127.0.0.31", 30000, host);
    serverentry *unknown = newserverentry("a.very.long.host.name.that.no.lookup.finds.example", 28785, 0);
    unknown->resolved = 2;
}
} // namespace

TEST_F(MenusOnScreen, EveryMenuAtItsTextSizeAndClearOfTheLogo)
{
    const float lettering = letteringbottom();
    ASSERT_GT(lettering, 0.1f);
    ASSERT_LT(lettering, 0.7f);
    // Menus that must show the logo above them.
    const struct { const char *name; bool logo; } menus[] = {
        { "main", true }, { "options", true }, { "maps", false }, { "servers", false }, { "editing", false },
        { "entities", false },
    };
    for(int w : { 800, 1067 })
    {
        const int h = 600;
        // The background's logo: 2L x L, L half the smaller side, at (h / 2 - L) / 2.
        const float l = std::min(w, h) / 2.0f, logobottom = ((h / 2.0f - l) / 2 + lettering * l) / h;
        for(const auto &m : menus)
        {
            SCOPED_TRACE(std::string(m.name) + " on " + std::to_string(w) + " x " + std::to_string(h));
            fillserverlist();
            evalint((std::string("cleargui; showgui ") + m.name).c_str());
            guirecording rec;
            guirecord = &rec;
            glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
            guiframe(w, h);
            guirecord = nullptr;
            ASSERT_EQ(numguiwindows(true), 1);
            const vec3 origin = guiwindoworigin(true, 0), scale = guiwindowscale(true, 0);
            EXPECT_NEAR(scale.y, 0.03f * 0.025f, 1e-7f) << "shrunk";
            EXPECT_NEAR(scale.x, 0.03f * 0.025f * h / w, 1e-7f) << "shrunk";
            float top = 1, bottom = 0;
            for(const guidrawnquad &q : rec.quads)
            {
                top = std::min(top, origin.y + scale.y * q.y);
                bottom = std::max(bottom, origin.y + scale.y * (q.y + q.h));
            }
            EXPECT_GE(top, 0);
            EXPECT_LE(bottom, 1);
            if(m.logo)
            {
                EXPECT_FALSE(menulogocovered);
            }
            if(!menulogocovered)
            {
                EXPECT_GE(top, logobottom) << "over the logo's lettering";
            }
        }
    }
}
