// A recording GUI for the menu tests: every call of a menu's drawing as a
// line of text, with clicks and slider moves given by the test.
#pragma once

#include "engine/gui/menusimpl.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

// Records every call as a line; the button, image or preview labelled
// `click` reports a release over it, and sliders move to `slideto`.
struct recordinggui : g3d_gui
{
    std::vector<std::string> calls;
    std::string click;
    int slideto = INT_MIN;
    int *tabselection = nullptr;
    int starttime = -1;

    int clickresult(const std::string &label) { return label == click ? GUI_UP | GUI_ROLLOVER : 0; }
    void add(const std::string &line) { calls.push_back(line); }
    static std::string icontext(const char *icon) { return icon ? icon : "-"; }

    void beginwindow(int start, float, int *tabs, bool) override
    {
        starttime = start;
        tabselection = tabs;
        add(tabs ? "window tabs" : "window");
    }
    void endwindow() override { add("end"); }
    int text(const char *label, int colour, const char *icon) override
    {
        char c[16];
        snprintf(c, sizeof(c), "%06X", colour);
        add(std::string("text ") + label + " " + c + " " + icontext(icon));
        return 0;
    }
    int button(const char *label, int, const char *icon) override
    {
        add(std::string("button ") + label + " " + icontext(icon));
        return clickresult(label);
    }
    int title(const char *label, int, const char *) override { add(std::string("title ") + label); return 0; }
    void backdrop(int, int, int) override {}
    void beginlist() override { add("list"); }
    void endlist() override { add("endlist"); }
    void setautotab(bool on) override { add(on ? "autotab on" : "autotab off"); }
    void tab(const char *name, int) override { add(std::string("tab ") + (name ? name : "")); }
    int image(gltexture *, float, bool) override { add("image"); return clickresult("image"); }
    int vslotpreview(vslot &, float, bool) override { return 0; }
    int playerpreview(int model, int team, int weapon, float, bool) override
    {
        add("playerpreview " + std::to_string(model) + " " + std::to_string(team) + " " + std::to_string(weapon));
        return clickresult("playerpreview");
    }
    int modelpreview(const char *name, int anim, float, bool) override
    {
        add(std::string("modelpreview ") + name + " " + std::to_string(anim));
        return clickresult("modelpreview");
    }
    void slider(int &value, int lo, int hi, int, const char *label) override
    {
        add("slider " + std::to_string(value) + " " + std::to_string(lo) + " " + std::to_string(hi) + " " +
            icontext(label));
        if(slideto != INT_MIN) value = slideto;
    }
    void bar() override { add("bar"); }
    void fillbar(float) override {}
    void strut(float) override { add("strut"); }
    void space(float) override { add("space"); }
    void spring(int weight) override { add("spring " + std::to_string(weight)); }
    void column(int) override {}
    const char *keyfield(const char *name, int, int, int, const char *, int) override
    {
        add(std::string("keyfield ") + name);
        return nullptr;
    }
    const char *field(const char *name, int, int, int, const char *, int) override
    {
        add(std::string("field ") + name);
        return nullptr;
    }
    void textbox(const char *, int, int, int) override {}
    void axishits(bool) override {}
};

// Draws the menu on top in both passes and returns the draw pass's calls;
// as in the GUI, only the draw pass reports clicks and moves sliders.
inline std::vector<std::string> drawtop(recordinggui &g)
{
    menu *m = topmenu();
    if(!m) return {};
    std::string click = g.click;
    int slideto = g.slideto;
    g.click.clear();
    g.slideto = INT_MIN;
    m->drawwindow(g, true);
    g.calls.clear();
    g.click = click;
    g.slideto = slideto;
    m->drawwindow(g, false);
    return g.calls;
}

inline std::vector<std::string> drawtop()
{
    recordinggui g;
    return drawtop(g);
}
