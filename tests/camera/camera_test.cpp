// The camera: zoom, mouse look and its ranges, third-person and detached
// views, and the camera commands.
#include "engine/view/view.h"
#include "engine/view/viewimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace
{
// Each test sets engine variables, moves the clock or the mouse by hand and reads back the view
// that results. The fixture rebuilds player1 and the zoom, field of view and mouse settings, then
// runs updatecamera so that a test starts in first person with currentfov already worked out. Time
// passes only when a test writes elapsedmillis, and mostly shows after another updatecamera.
// Settings that SetUp does not cover, such as the third-person offsets, carry over between tests.
struct camera : ::testing::Test
{
    void SetUp() override
    {
        // Must come first: the next line overwrites the player through player1.
        createlocalplayer();
        *player1 = playerent();
        player1->position = vec3(512, 512, 512);
        player1->yaw = 0;
        player1->pitch = 0;
        // Zoom progress is measured from this fixed time, so the tests can name exact moments such
        // as 1125.
        elapsedmillis = 1000;
        framemillis = 0;
        setintvar("zoom", 0);
        setintvar("thirdperson", 0);
        setintvar("fov", 100);
        setintvar("zoomfov", 35);
        setintvar("zoominvel", 250);
        setintvar("zoomoutvel", 100);
        // One degree per count.
        setfloatvar("sensitivity", 33);
        setfloatvar("sensitivityscale", 1);
        setfloatvar("mouseaccel", 0);
        setintvar("invmouse", 0);
        // Has to follow the settings above, since zoomsinandout reads currentfov before it calls
        // updatecamera itself.
        updatecamera();
    }
    void TearDown() override
    {
        setintvar("thirdperson", 0);
        setintvar("zoom", 0);
        player1->state = 0;
        // Runs after the resets so that viewcamera goes back to player1 instead of staying on the
        // external camera.
        updatecamera();
    }
    static std::string eval(const char *text)
    {
        // The caller owns the returned string and frees it; a null result is turned into an empty
        // string.
        char *s = evalstring(text);
        std::string r = s ? s : "";
        free(s);
        return r;
    }
};
}

TEST_F(camera, zoomsinandout)
{
    EXPECT_FLOAT_EQ(currentfov, 100);
    EXPECT_FLOAT_EQ(curavatarfov, 65);
    setintvar("zoom", 1);
    // Setting zoom records the current elapsedmillis as the start of the change.
    EXPECT_EQ(zoomstart, 1000);
    elapsedmillis = 1125; // half of zoominvel
    updatecamera();
    // Halfway from 100 to 35 is 67.5, and the avatar's own field of view is halfway from 65 to 25,
    // which is 45.
    EXPECT_FLOAT_EQ(currentfov, 67.5f);
    EXPECT_FLOAT_EQ(curavatarfov, 45);
    elapsedmillis = 1300;
    updatecamera();
    EXPECT_FLOAT_EQ(currentfov, 35);
    EXPECT_EQ(zoom, 1); // zoomed in stays zoomed
    setintvar("zoom", -1);
    // The way out counts from 1300, when zoom became -1, and takes zoomoutvel = 100, so 1350 is
    // its middle.
    elapsedmillis = 1350;
    updatecamera();
    EXPECT_FLOAT_EQ(currentfov, 67.5f);
    elapsedmillis = 1400;
    updatecamera();
    EXPECT_FLOAT_EQ(currentfov, 100);
    // Zoom falls back from -1 to 0 by itself once the way out is complete.
    EXPECT_EQ(zoom, 0);
}

TEST_F(camera, zoomatonceandoutwhenalreadyout)
{
    // With no duration the zoom must be complete in the same millisecond it starts, without a
    // division by zero spoiling the result.
    setintvar("zoominvel", 0);
    setintvar("zoom", 1);
    updatecamera();
    EXPECT_FLOAT_EQ(currentfov, 35);
    EXPECT_FLOAT_EQ(curavatarfov, 25);
    // Zooming out with the view already at (or above) fov ends at once.
    setintvar("zoom", 0);
    updatecamera();
    // The clock still stands at 1000, so it is the field of view already reached, not the 100 ms
    // of zoomoutvel, that ends this zoom.
    setintvar("zoom", -1);
    updatecamera();
    EXPECT_EQ(zoom, 0);
    EXPECT_FLOAT_EQ(currentfov, 100);
    resetzoom();
    EXPECT_EQ(zoom, 0);
}

TEST_F(camera, mouselookranges)
{
    ASSERT_EQ(viewcamera, player1);
    player1->yaw = 359;
    // 359 + 2 = 361 wraps to 1, and 1 - 3 = -2 then wraps to 358.
    applymouselook(2, 0);
    EXPECT_NEAR(player1->yaw, 1, 1e-4);
    applymouselook(-3, 0);
    EXPECT_NEAR(player1->yaw, 358, 1e-4);
    // Negative vertical counts look up. Pitch stops at its limits instead of wrapping, so 500
    // degrees up ends at 90 and 1000 down at -90.
    applymouselook(0, -500);
    EXPECT_FLOAT_EQ(player1->pitch, 90);
    applymouselook(0, 1000);
    EXPECT_FLOAT_EQ(player1->pitch, -90);
    setintvar("invmouse", 1);
    applymouselook(0, 10);
    EXPECT_FLOAT_EQ(player1->pitch, -80);
    // Zoomed with autosens: turned by zoomfov / fov.
    setintvar("zoom", 1);
    player1->yaw = 10;
    // 100 counts * 35 / 100 = 35 degrees, added to 10. The full ratio applies at once, though no
    // time has passed since zoom was set.
    applymouselook(100, 0);
    EXPECT_NEAR(player1->yaw, 45, 1e-3);
}

TEST_F(camera, yawwrapsbyremainder)
{
    // A loop of +-360 never ends once the yaw is too large for 360 to change it.
    const float yaws[] = { 1e30f, -1e30f, 3.4e38f, 720.5f, -0.0000001f, -360 };
    for(float y : yaws)
    {
        player1->yaw = y;
        // The tiny negative yaw is the subtle row: adding 360 to it rounds to exactly 360 in a
        // float, which is already outside the range.
        fixcamerarange();
        EXPECT_GE(player1->yaw, 0) << y;
        EXPECT_LT(player1->yaw, 360) << y;
    }
    player1->yaw = 720.5f;
    fixcamerarange();
    EXPECT_FLOAT_EQ(player1->yaw, 0.5f);
    // Acceleration of the largest allowed values on a fast frame: yaw stays in range.
    setfloatvar("sensitivity", 1000);
    setfloatvar("mouseaccel", 1000);
    framemillis = 1;
    for(int i = 0; i < 4; i++) applymouselook(30000, 0);
    EXPECT_GE(player1->yaw, 0);
    EXPECT_LT(player1->yaw, 360);
    framemillis = 0;
}

TEST_F(camera, thirdpersonturnstheplayer)
{
    setintvar("thirdperson", 1);
    setfloatvar("thirdpersondistance", 20);
    updatecamera();
    ASSERT_NE(viewcamera, player1);
    EXPECT_FALSE(cameradetached);
    EXPECT_TRUE(externalview());
    // Behind the player (who looks along +y at yaw 0).
    EXPECT_NEAR(viewcamera->position.x, 512, 1e-3);
    // 512 less the distance of 20.
    EXPECT_NEAR(viewcamera->position.y, 492, 1e-3);
    EXPECT_NEAR(viewcamera->position.z, 512, 1e-3);
    EXPECT_EQ(viewcamera->type, int(ENT_CAMERA));
    EXPECT_FLOAT_EQ(viewcamera->radius, 2);
    applymouselook(30, 0);
    EXPECT_NEAR(player1->yaw, 30, 1e-4);
    // The external camera turns together with the player inside applymouselook, without another
    // updatecamera.
    EXPECT_NEAR(viewcamera->yaw, 30, 1e-4);
}

TEST_F(camera, detachedturnsonlythecamera)
{
    setintvar("thirdperson", 2);
    updatecamera();
    ASSERT_NE(viewcamera, player1);
    EXPECT_TRUE(cameradetached);
    applymouselook(90, 0);
    EXPECT_NEAR(viewcamera->yaw, 90, 1e-4);
    EXPECT_FLOAT_EQ(player1->yaw, 0);
    // The camera keeps its own yaw but follows the player's position:
    // at yaw 90 "back" is +x.
    player1->position = vec3(100, 200, 300);
    updatecamera();
    EXPECT_NEAR(viewcamera->yaw, 90, 1e-4);
    // 100 + 20. The distance is not set in this test or in SetUp, so a test that changes
    // thirdpersondistance has to put 20 back.
    EXPECT_NEAR(viewcamera->position.x, 120, 1e-3);
    EXPECT_NEAR(viewcamera->position.y, 200, 1e-3);
    EXPECT_NEAR(viewcamera->position.z, 300, 1e-3);
}

TEST_F(camera, deadviewerdetaches)
{
    // Thirdperson is still 0 here: death alone moves the view off the player and detaches it, and
    // coming back to life undoes both.
    player1->state = CS_DEAD;
    updatecamera();
    EXPECT_NE(viewcamera, player1);
    EXPECT_TRUE(cameradetached);
    applymouselook(10, 0);
    EXPECT_FLOAT_EQ(player1->yaw, 0);
    player1->state = CS_ALIVE;
    updatecamera();
    EXPECT_EQ(viewcamera, player1);
    EXPECT_FALSE(cameradetached);
    EXPECT_FALSE(externalview());
}

TEST_F(camera, offsetsupandside)
{
    setintvar("thirdperson", 1);
    // No distance, so the only shifts left are the two offsets: 512 + 5 up and 512 - 3 sideways.
    setfloatvar("thirdpersondistance", 0);
    setfloatvar("thirdpersonup", 5);
    setfloatvar("thirdpersonside", 3);
    updatecamera();
    // Up is +z at pitch 0; positive side is the strafe -1 direction (-x at yaw 0).
    EXPECT_NEAR(viewcamera->position.z, 517, 1e-3);
    EXPECT_NEAR(viewcamera->position.x, 509, 1e-3);
    // SetUp does not reset these three, and the other third-person tests expect a camera with no
    // offsets at a distance of 20.
    setfloatvar("thirdpersonup", 0);
    setfloatvar("thirdpersonside", 0);
    setfloatvar("thirdpersondistance", 20);
}

TEST_F(camera, commands)
{
    // The halves are exact in binary, so the one-decimal output does not depend on rounding. No
    // updatecamera follows, so the commands must see the new values directly.
    player1->position = vec3(512, 256.5f, 40);
    player1->yaw = 45.5f;
    player1->pitch = -10;
    player1->roll = 2;
    EXPECT_EQ(eval("getcampos"), "512.0 256.5 40.0");
    EXPECT_EQ(eval("getcamyaw"), "45.5");
    EXPECT_EQ(eval("getcampitch"), "-10.0");
    EXPECT_EQ(eval("getcamroll"), "2.0");
}
