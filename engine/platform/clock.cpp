// The clocks: one reading of the time a frame, corrected when asked, the
// frame limiter, the loop, game and frame clocks, and the frame-time
// statistics that the frame rate display and scripts read.
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

#include <SDL/SDL.h>

int elapsedmillis = 0, gamemillis = 0, framemillis = 0;
long long serverelapsedmillis = 0, servergamemillis = 0;

static uint sdlticks() { return SDL_GetTicks(); }
static void sdldelay(uint ms) { SDL_Delay(ms); }
uint (*clockticks)() = sdlticks;
void (*clockdelay)(uint ms) = sdldelay;

// The clock continues from these when the correction changes, so changing it
// never makes the clock jump.
static uint clockbasetick = 0;
static int clockbasemillis = 0;
static void resetclockbase()
{
    clockbasetick = clockticks();
    clockbasemillis = elapsedmillis;
}

INTVARF(maxfps, 0, 200, 1000, IDF_PERSISTENT);
INTVAR(menufps, 0, 60, 1000);
INTVARFN(clockfix, 0, 0, 1, IDF_PERSISTENT, { resetclockbase(); });
INTVARFN(clockerror, 990000, 1000000, 1010000, IDF_PERSISTENT, { resetclockbase(); });
INTVAR(numcpus, 1, 1, 16);

static int fpsremainder = 0;   // of 1000 ms, carried by the frame limiter
static int speedremainder = 0; // of a game ms, carried when the game speed is not 100

enum { FRAMEHISTORY = 60 };
// Filled with 1 before any code runs: scripts of start-up and a dedicated
// server, which never enters the loop, may ask for the frame rate too.
struct framehistory
{
    int times[FRAMEHISTORY];
    constexpr framehistory() : times() { for(int &t : times) t = 1; }
    int *begin() { return times; }
    int *end() { return times + FRAMEHISTORY; }
    int &operator[](int i) { return times[i]; }
};
static framehistory frametimes;
static int frametimepos = 0;
static int looppasses = 0;

int readclock()
{
    int millis = int(clockticks() - clockbasetick);
    if(clockfix) millis = int(millis * (double(clockerror) / 1000000));
    millis += clockbasemillis;
    return millis > elapsedmillis ? millis : elapsedmillis;
}

int limitframe(int now)
{
    int limit = maxfps;
    if((mainmenu || minimized) && menufps) limit = maxfps && maxfps < menufps ? maxfps : menufps;
    if(!limit) return now;
    int wait = 1000 / limit - (now - elapsedmillis);
    if(wait < 0)
    {
        fpsremainder = 0;
        return now;
    }
    // The remainder keeps the average exact: at 60, two frames of three wait one ms more.
    fpsremainder += 1000 % limit;
    if(fpsremainder >= limit)
    {
        fpsremainder -= limit;
        wait++;
    }
    if(wait > 0)
    {
        clockdelay(uint(wait));
        now += wait;
    }
    return now;
}

// Returns the real ms of this frame.
int advanceclocks(int now)
{
    int elapsed = now - elapsedmillis;
    int t = clientspeedscale(elapsed) + speedremainder;
    framemillis = t / 100;
    speedremainder = t % 100;
    // A stall (loading, a debugger) must not throw the game forward, but in
    // multiplayer the game has to keep pace with the server.
    if(!(multiplayerhook && multiplayerhook()) && framemillis > 200) framemillis = 200;
    if(clientpaused()) framemillis = 0;
    gamemillis += framemillis;
    elapsedmillis = now;
    servergamemillis += framemillis;
    serverelapsedmillis += elapsed;
    return elapsed;
}

void recordframetime(int elapsed)
{
    if(looppasses > 0)
    {
        frametimes[frametimepos] = clampvalue(elapsed, 1, 1000);
        frametimepos = (frametimepos + 1) % FRAMEHISTORY;
    }
    looppasses++;
}

static int frametimesum()
{
    int sum = 0;
    for(int t : frametimes) sum += t;
    return sum;
}

void fpsstats(int &fps, int &best, int &worst)
{
    int low = frametimes[0], high = frametimes[0];
    for(int t : frametimes)
    {
        if(t < low) low = t;
        if(t > high) high = t;
    }
    fps = (1000 * FRAMEHISTORY) / frametimesum();
    best = 1000 / low - fps;
    worst = fps - 1000 / high;
}

int currentfps(bool raw)
{
    if(!raw) return (1000 * FRAMEHISTORY) / frametimesum();
    return 1000 / frametimes[(frametimepos + FRAMEHISTORY - 1) % FRAMEHISTORY];
}

static void getfps(int *raw) { resultint(currentfps(*raw != 0)); }
SCRIPTCOMMAND("getfps", "i", getfps);

void resetclocks()
{
    elapsedmillis = gamemillis = framemillis = 0;
    serverelapsedmillis = servergamemillis = 0;
    clockbasetick = 0;
    clockbasemillis = 0;
    fpsremainder = speedremainder = 0;
    for(int &t : frametimes) t = 1;
    frametimepos = 0;
    looppasses = 0;
}

void resetframehistory()
{
    for(int &t : frametimes) t = 1;
    frametimepos = 0;
    looppasses = 0;
}
