// Paste from the X11 CLIPBOARD selection into the command line, against a
// private X server and a second X client that owns the selection.
#include "helpers.h"
#include "engine/system/system.h"
#include "foundation/charset.h"

#include <SDL/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <atomic>
#include <string>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/wait.h>

// Xlib keeps a few strings for the life of the process; they are its own.
extern "C" const char *__lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace
{
// Starts Xvfb on a display number it picks itself; empty when it cannot.
struct privatexserver
{
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        int fds[2];
        if(pipe(fds)) return false;
        pid = fork();
        if(pid < 0) return false;
        if(!pid)
        {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stderr);
            // No reset when the last client leaves: the readiness probe
            // below is a client, and a resetting server refuses the next one.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                   "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and its line end in separate writes: read
        // up to the line end, and give up at once when the server dies.
        std::string number;
        bool complete = false;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        for(int waited = 0; !complete && waited < 20000 && alive(); waited += 100)
        {
            pollfd pfd = { fds[0], POLLIN, 0 };
            if(poll(&pfd, 1, 100) <= 0) continue;
            char c;
            ssize_t n;
            while((n = read(fds[0], &c, 1)) == 1 && c != '\n') number += c;
            if(n == 1) complete = true;
            else if(n == 0) break; // the writing end closed
            // n < 0: nothing more for now, wait again
        }
        close(fds[0]);
        if(!complete || number.empty()) return false;
        display = ":" + number;
        // The server may announce itself a moment before it takes clients.
        for(int tries = 0; tries < 2000 && alive(); tries++)
        {
            if(Display *d = XOpenDisplay(display.c_str())) { XCloseDisplay(d); return true; }
            usleep(10000);
        }
        return false;
    }
    bool alive()
    {
        if(pid <= 0) return false;
        if(waitpid(pid, nullptr, WNOHANG) != pid) return true;
        pid = -1;
        return false;
    }
    ~privatexserver()
    {
        if(pid > 0) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); }
    }
};

// Another client that owns CLIPBOARD and answers requests for UTF8_STRING
// (or only STRING, as Latin-1) until stopped.
struct clipboardowner
{
    Display *d = nullptr;
    Window w = 0;
    std::string text;
    bool latin1only = false;
    std::atomic<bool> stop{ false };
    std::thread thread;

    bool start(const std::string &display)
    {
        d = XOpenDisplay(display.c_str());
        if(!d) return false;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        if(XGetSelectionOwner(d, clipboard) != w) return false;
        thread = std::thread([this] { serve(); });
        return true;
    }
    void serve()
    {
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        while(!stop)
        {
            while(XPending(d))
            {
                XEvent ev;
                XNextEvent(d, &ev);
                if(ev.type != SelectionRequest) continue;
                XSelectionRequestEvent &req = ev.xselectionrequest;
                XEvent reply = {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = req.requestor;
                reply.xselection.selection = req.selection;
                reply.xselection.target = req.target;
                reply.xselection.time = req.time;
                reply.xselection.property = None;
                if((req.target == utf8 && !latin1only) || req.target == XA_STRING)
                {
                    XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace,
                                    (const unsigned char *)text.data(), int(text.size()));
                    reply.xselection.property = req.property;
                }
                XSendEvent(d, req.requestor, False, 0, &reply);
                XFlush(d);
            }
            usleep(1000);
        }
    }
    ~clipboardowner()
    {
        stop = true;
        if(thread.joinable()) thread.join();
        if(d) XCloseDisplay(d);
    }
};

struct clipboard : ::testing::Test
{
    privatexserver server;

    void SetUp() override
    {
        if(!server.start())
        {
            // CI has Xvfb: there a missing display is a fault, not a reason to skip.
            if(getenv("QM_CI")) FAIL() << "could not start Xvfb";
            GTEST_SKIP() << "no Xvfb";
        }
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
        clearkeymap();
    }
    void TearDown() override
    {
        inputcommand(nullptr);
        SDL_SetModState(KMOD_NONE);
        if(SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    }
};

TEST_F(clipboard, pastesutf8textintothecommandline)
{
    clipboardowner owner;
    owner.text = "caf\xc3\xa9 ok";
    ASSERT_TRUE(owner.start(server.display));

    size_t size = 0;
    char *text = clipboardtext(&size);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "caf\xc3\xa9 ok");
    EXPECT_EQ(size, strlen(text) + 1);
    free(text);

    // Ctrl+V pastes (converted to the internal charset) without typing a "v";
    // the cursor stays where it was.
    inputcommand("say ");
    SDL_SetModState(KMOD_LCTRL);
    tapkey('v', 0x16);
    SDL_SetModState(KMOD_NONE);
    EXPECT_STREQ(commandlinetext(), "say caf\x8b ok");
}

TEST_F(clipboard, latin1fallbackandlimits)
{
    clipboardowner owner;
    owner.text = std::string("na\xefve");
    owner.latin1only = true;
    ASSERT_TRUE(owner.start(server.display));

    std::string full(255, 'x');
    inputcommand(full.c_str());
    pasteconsole();
    // Only what fits within 259 characters is taken.
    EXPECT_EQ(std::string(commandlinetext()), full + "na" + char(unitointernal(0xEF)) + "v");
}

TEST_F(clipboard, noownermeansnotext)
{
    size_t size = 7;
    EXPECT_EQ(clipboardtext(&size), nullptr);
    inputcommand("abc");
    pasteconsole();
    EXPECT_STREQ(commandlinetext(), "abc");
}
}
