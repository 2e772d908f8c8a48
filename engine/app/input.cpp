// Input: every window-system event reaches the program here, once a frame
// through pollinput and, while a long job blocks the main loop, through
// checkkeypress, which keeps what it sees for the next pollinput.
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/gui/gui.h"
#include "engine/view/view.h"
#include "foundation/charset.h"

#include <SDL/SDL.h>

static growarray<SDL_Event> pendingevents;
static int lastpolledkey = 0;

void clearpendingevents() { pendingevents.setsize(0); }
int numpendingevents() { return pendingevents.length(); }

void inputgrab(bool on)
{
    SDL_WM_GrabInput(on && isfullscreen() ? SDL_GRAB_ON : SDL_GRAB_OFF);
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// In a window the pointer is warped back to the centre after every move; that
// warp comes back as a motion event of its own, and the top row gets stray
// events as the pointer enters. Full screen has neither.
static bool filtermotion(const SDL_Event &e)
{
    if(!inputfocus || isfullscreen()) return false;
    return (e.motion.x == screenw() / 2 && e.motion.y == screenh() / 2) || e.motion.y == 0;
}

// The oldest gathered event, else the next from SDL; false when none is left.
static bool nextevent(SDL_Event &e, bool &fromsdl)
{
    if(pendingevents.length())
    {
        e = pendingevents.remove(0);
        fromsdl = false;
        return true;
    }
    fromsdl = true;
    return SDL_PollEvent(&e) != 0;
}

static void gathermotion(int &dx, int &dy)
{
    while(pendingevents.length() && pendingevents[0].type == SDL_MOUSEMOTION)
    {
        SDL_Event e = pendingevents.remove(0);
        dx += e.motion.xrel;
        dy += e.motion.yrel;
    }
    if(pendingevents.length()) return;
    SDL_Event e;
    while(SDL_PollEvent(&e))
    {
        if(e.type != SDL_MOUSEMOTION) { pendingevents.add(e); break; }
        if(filtermotion(e)) continue;
        dx += e.motion.xrel;
        dy += e.motion.yrel;
    }
}

void pollinput()
{
    bool mousemoved = false;
    int lastbuttontype = -1, lastbutton = -1;
    SDL_Event e;
    bool fromsdl = false;
    while(nextevent(e, fromsdl))
    {
        if(fromsdl && e.type == SDL_MOUSEMOTION && filtermotion(e)) continue;
        switch(e.type)
        {
            case SDL_ACTIVEEVENT:
                if(e.active.state & SDL_APPINPUTFOCUS)
                {
                    inputfocus = e.active.gain != 0;
                    inputgrab(inputfocus);
                }
                if(e.active.state & SDL_APPACTIVE) minimized = !e.active.gain;
                break;

            case SDL_KEYDOWN:
            case SDL_KEYUP:
            {
                int uni = e.key.keysym.unicode;
                int character = uni && uni <= 0x7FF ? unitointernal(uni) : 0;
                dispatchkey(e.key.keysym.sym, e.key.state == SDL_PRESSED, character);
                break;
            }

            case SDL_MOUSEMOTION:
            {
                if(!inputfocus) break;
                int dx = e.motion.xrel, dy = e.motion.yrel;
                gathermotion(dx, dy);
                if(!guimovecursor(dx, dy)) applymouselook(dx, dy);
                mousemoved = true;
                break;
            }

            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Some drivers deliver a button event twice.
                if(e.type == lastbuttontype && e.button.button == lastbutton) break;
                lastbuttontype = e.type;
                lastbutton = e.button.button;
                dispatchkey(-int(e.button.button), e.button.state == SDL_PRESSED, 0);
                break;

            case SDL_QUIT:
                quit();
        }
    }
    if(mousemoved && inputfocus && !isfullscreen()) SDL_WarpMouse(Uint16(screenw() / 2), Uint16(screenh() / 2));
}

static bool checkkeypressevent(int key)
{
    int start = key == lastpolledkey ? pendingevents.length() : 0;
    SDL_Event e;
    while(SDL_PollEvent(&e)) if(e.type != SDL_MOUSEMOTION) pendingevents.add(e);
    lastpolledkey = key;
    if(!key) return false;
    for(int i = start; i < pendingevents.length(); i++)
    {
        const SDL_Event &p = pendingevents[i];
        if(p.type == SDL_KEYDOWN && p.key.keysym.sym == key)
        {
            pendingevents.remove(i);
            return true;
        }
    }
    return false;
}

// A long job's checkkeypress (an Escape that stops it) reads the events here.
static bool hookkeypress()
{
    keypresshook = checkkeypressevent;
    return true;
}
[[maybe_unused]] static bool keypresshooked = hookkeypress();
