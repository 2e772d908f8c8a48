// A recording GUI for the game's windows: every call that draws or nests as
// a line of text, with colours, icons and sizes; the button labelled `click`
// reports a release over it.
#pragma once

#include "engine/gui/gui.h"

#include <cstdio>
#include <string>
#include <vector>

// Stands in for a real g3d_gui so that window code can run without drawing, leaving an ordered
// transcript to compare as strings. A caller sets `click` first, passes the object to the window
// code, then reads `calls`; nothing here empties that list, so a second pass appends to the first.
// Widgets with empty overrides, such as sliders, tabs and fields, leave no trace.
struct recordinggui : g3d_gui
{
    std::vector<std::string> calls;
    std::string click;

    // Pads to six digits, so 0xFF becomes "0000FF"; a value with its top byte set prints eight,
    // which still fits the buffer.
    static std::string hex(int colour)
    {
        char c[16];
        snprintf(c, sizeof(c), "%06X", colour);
        return c;
    }
    // A null icon gives "-", while an empty name gives "[]", so the two stay distinct.
    static std::string icontext(const char *icon) { return icon ? std::string("[") + icon + "]" : "-"; }
    void beginwindow(int, float, int *, bool) override {}
    void endwindow() override {}
    int text(const char *label, int colour, const char *icon) override
    {
        calls.push_back("text " + std::string(label) + "|" + hex(colour) + " " + icontext(icon));
        return 0;
    }
    int button(const char *label, int colour, const char *icon) override
    {
        // Buttons carry no leading word, unlike text and titles: "Play" in 0xFFFFFF without an
        // icon records "Play|FFFFFF -".
        calls.push_back(std::string(label) + "|" + hex(colour) + " " + icontext(icon));
        // Compares contents, not pointers, so each button sharing the label reports the release;
        // the others still report the rollover.
        return label == click ? GUI_UP | GUI_ROLLOVER : GUI_ROLLOVER;
    }
    int title(const char *label, int colour, const char *icon) override
    {
        calls.push_back("title " + std::string(label) + "|" + hex(colour) + " " + icontext(icon));
        return 0;
    }
    void backdrop(int colour, int widthlevels, int heightlevels) override
    {
        calls.push_back("backdrop " + hex(colour) + " " + std::to_string(widthlevels) + " " + std::to_string(heightlevels));
    }
    void beginlist() override { calls.push_back("list"); }
    void endlist() override { calls.push_back("endlist"); }
    void setautotab(bool) override {}
    void tab(const char *, int) override {}
    int image(gltexture *, float, bool) override { return 0; }
    int vslotpreview(vslot &, float, bool) override { return 0; }
    int playerpreview(int, int, int, float, bool) override { return 0; }
    int modelpreview(const char *, int, float, bool) override { return 0; }
    void slider(int &, int, int, int, const char *) override {}
    void bar() override { calls.push_back("bar"); }
    void fillbar(float) override {}
    // std::to_string writes six decimals for a float, so a strut of 2 is recorded as "strut
    // 2.000000".
    void strut(float size) override { calls.push_back("strut " + std::to_string(size)); }
    void space(float size) override { calls.push_back("space " + std::to_string(size)); }
    void spring(int weight) override { calls.push_back("spring " + std::to_string(weight)); }
    void column(int index) override { calls.push_back("column " + std::to_string(index)); }
    const char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    const char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    void axishits(bool on) override { calls.push_back(on ? "mergehits on" : "mergehits off"); }
};
