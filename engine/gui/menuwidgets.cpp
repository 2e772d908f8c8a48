// The widget commands of script menus: each draws into the menu being drawn
// (menugui) and turns clicks and changed values into queued work; without a
// menu being drawn they do nothing.
#include "engine/gui/menusimpl.h"
#include "engine/net/net.h"
#include "engine/model/model.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

// A widget is clicked when the button went up over it, hovered when the
// cursor is on it.
static bool clicked(int result) { return (result & GUI_UP) != 0; }
static bool hovered(int result) { return (result & GUI_ROLLOVER) != 0; }

// A click on something that acts: queue the action; the menus close unless
// guistayopen holds them.
static void queueaction(const char *action)
{
    queuescript(action);
    // Only a request: updatemenus closes the menus after the action has run. clickcloses has to be
    // read now, while drawing, because guistayopen has restored it by the time the queue is
    // carried out.
    if(clickcloses) closemenuslater = true;
}

// Defines a command whose body starts only when a menu is being drawn. A body that runs a script
// block must test menugui again afterwards, since the block can run other commands.
#define GUIWIDGET(name, sig, params, ...) DEFCOMMAND(name, sig, params, if(!menugui) return; __VA_ARGS__)

GUIWIDGET("guinoautotab", "e", (const uint *block),
          menugui->setautotab(false); runcodeint(block); if(menugui) menugui->setautotab(true));
GUIWIDGET("guilist", "e", (const uint *block),
          menugui->beginlist(); runcodeint(block); if(menugui) menugui->endlist());

// The springs take up the free space: a negative align adds none, 0 puts one on each side of the
// block and centres it, and a positive one puts a single spring in front, pushing the block to the
// far end.
static void guialign(int *align, const uint *block)
{
    if(!menugui) return;
    menugui->beginlist();
    if(*align >= 0) menugui->spring(1);
    runcodeint(block);
    // Without a window there is no list left to end.
    if(!menugui) return;
    if(*align == 0) menugui->spring(1);
    menugui->endlist();
}
SCRIPTCOMMAND("guialign", "ie", guialign);

GUIWIDGET("guititle", "s", (char *text), menugui->title(text, 0xFFDD88, nullptr));
GUIWIDGET("guitab", "s", (char *name), menugui->tab(name, 0xFFDD88));
GUIWIDGET("guibar", "", (), menugui->bar());
GUIWIDGET("guistrut", "fi", (float *size, int *kind),
          if(*kind) menugui->strut(*size); else menugui->space(*size));
// An omitted weight of 0 counts as 1.
GUIWIDGET("guispring", "i", (int *weight), menugui->spring(std::max(*weight, 1)));
GUIWIDGET("guicolumn", "i", (int *n), menugui->column(*n));

static void guitext(char *label, char *icon)
{
    if(!menugui) return;
    // "0" means no icon and an empty text means the default "info"; a named icon also turns the
    // label white.
    if(!strcmp(icon, "0")) menugui->text(label, 0xDDFFDD, nullptr);
    else if(!icon[0]) menugui->text(label, 0xDDFFDD, "info");
    else menugui->text(label, 0xFFFFFF, icon);
}
SCRIPTCOMMAND("guitext", "ss", guitext);

static void guicolor(int *colour)
{
    if(!menugui) return;
    char text[16];
    // Six digits at least, so 255 shows as 0x0000FF. Even eight digits with the prefix and the
    // terminator take 11 of the 16 bytes.
    snprintf(text, sizeof(text), "0x%06X", *colour);
    menugui->text(text, *colour, nullptr);
}
SCRIPTCOMMAND("guicolor", "i", guicolor);

static void guitextbox(char *text, int *width, int *height, int *colour)
{
    if(!menugui || !text[0]) return;
    // A 0 means not given and selects the default, so colour 0 draws white.
    menugui->textbox(text, *width ? *width : 12, *height ? *height : 1, *colour ? *colour : 0xFFFFFF);
}
SCRIPTCOMMAND("guitextbox", "siii", guitextbox);

static void guibutton(char *label, char *action, char *icon)
{
    if(!menugui) return;
    // "0" hides the icon and a given name is used as it is. An empty one is chosen from the
    // action: "menu" if it mentions showgui, otherwise "action".
    const char *shown = !strcmp(icon, "0") ? nullptr : icon[0] ? icon : strstr(action, "showgui") ? "menu" : "action";
    int result = menugui->button(label, 0xFFFFFF, shown);
    // A button without an action runs its label as the script.
    if(clicked(result)) queueaction(action[0] ? action : label);
    else if(hovered(result))
    {
        // Set at once rather than queued, so widgets drawn later in the same pass can already show
        // what the cursor is on.
        setaliasstring("guirollovername", label);
        setaliasstring("guirolloveraction", action);
    }
}
SCRIPTCOMMAND("guibutton", "sss", guibutton);

// A texture for a menu image: the path, else the alternative; null when
// neither loads.
static gltexture *menuimage(const char *path, const char *alternative)
{
    gltexture *t = texturebyname(path, 0, true, false);
    if(t != notexture) return t;
    if(!alternative[0]) return nullptr;
    t = texturebyname(alternative, 0, true, false);
    return t != notexture ? t : nullptr;
}

static void guiimage(char *path, char *action, float *scale, int *overlaid, char *alternative)
{
    if(!menugui) return;
    gltexture *t = menuimage(path, alternative);
    if(!t) return;
    int result = menugui->image(t, *scale, *overlaid != 0);
    if(clicked(result))
    {
        // An image without an action ignores the click, so the menus stay open too.
        if(action[0]) queueaction(action);
    }
    else if(hovered(result))
    {
        setaliasstring("guirolloverimgpath", path);
        setaliasstring("guirolloverimgaction", action);
    }
}
SCRIPTCOMMAND("guiimage", "ssfis", guiimage);

static void guicheckbox(char *label, char *name, float *on, float *off, char *onchange)
{
    if(!menugui) return;
    // Any value other than off counts as ticked, not just the on value.
    bool ticked = menuvaluefloat(name) != *off;
    if(!clicked(menugui->button(label, 0xFFFFFF, ticked ? "checkbox_on" : "checkbox_off"))) return;
    if(ticked) queuefloat(name, *off);
    else queuefloat(name, *on == 0 && *off == 0 ? 1 : *on);
    // Queued behind the value, so the script sees the new value when it runs.
    queuechangescript(onchange);
}
SCRIPTCOMMAND("guicheckbox", "ssffs", guicheckbox);

static void guiradio(char *label, char *name, float *value, char *onchange)
{
    if(!menugui) return;
    bool selected = menuvaluefloat(name) == *value;
    // The button is drawn before the test for selected, so a chosen entry still shows; clicking it
    // again queues nothing.
    if(!clicked(menugui->button(label, 0xFFFFFF, selected ? "radio_on" : "radio_off")) || selected) return;
    queuefloat(name, *value);
    queuechangescript(onchange);
}
SCRIPTCOMMAND("guiradio", "ssfs", guiradio);

static void guibitfield(char *label, char *name, int *mask, char *onchange)
{
    if(!menugui) return;
    int v = menuvalueint(name);
    // One set bit of the mask is enough for a tick, and a click then clears the whole mask: value
    // 1 with mask 3 goes to 0. With mask 2, 6 becomes 4 and 4 becomes 6. Bits outside the mask are
    // kept.
    bool set = (v & *mask) != 0;
    if(!clicked(menugui->button(label, 0xFFFFFF, set ? "checkbox_on" : "checkbox_off"))) return;
    queueint(name, set ? v & ~*mask : v | *mask);
    queuechangescript(onchange);
}
SCRIPTCOMMAND("guibitfield", "ssis", guibitfield);

static void guislider(char *name, int *minval, int *maxval, char *onchange)
{
    if(!menugui) return;
    int v = menuvalueint(name), old = v;
    int lo = *minval, hi = *maxval;
    // INT_MIN as the maximum means that no range was given, and the variable's own limits are used
    // instead.
    if(*maxval == INT_MIN)
    {
        lo = intvarmin(name);
        hi = intvarmax(name);
    }
    menugui->slider(v, lo, hi, 0xFFDD88, nullptr);
    // The slider changes v in place, so comparing with the old value shows whether it was moved;
    // an untouched slider queues nothing.
    if(v == old) return;
    queueint(name, v);
    queuechangescript(onchange);
}
SCRIPTCOMMAND("guislider", "sbbs", guislider);

// The integers of a list slider's values; false when there are none.
static bool slidervalues(const char *text, growarray<int> &values)
{
    for(const char *p = text;;)
    {
        p += strspn(p, "\n\t ");
        if(!*p) break;
        char *end = nullptr;
        // A word that is not a number counts as 0, so "1 x 0x10" gives 1, 0 and 16.
        values.add(int(strtol(p, &end, 0)));
        // When strtol read nothing, the rest of the word is skipped; without that the loop would
        // stay on the same character.
        p = end > p ? end : p + strcspn(p, "\n\t ");
    }
    return !values.empty();
}

// The index a list slider starts at: the first value at least the variable's.
static int sliderindex(const growarray<int> &values, int value)
{
    // Expects rising values. For 10 20 50, a value of 30 starts at index 2, and 60, above them
    // all, also gets the last index. The list must not be empty, which listslider checks first.
    for(int i = 0; i < values.length(); i++) if(values[i] >= value) return i;
    return values.length() - 1;
}

static void listslider(const char *name, const char *valuelist, const char *names, const char *onchange)
{
    growarray<int> values;
    if(!slidervalues(valuelist, values)) return;
    int value = menuvalueint(name);
    int index = sliderindex(values, value), old = index;
    // The label is a heap text freed after drawing. Without a name for this index, the variable's
    // value is shown as a number.
    char *label = names ? listitemat(names, index) : nullptr;
    menugui->slider(index, 0, values.length() - 1, 0xFFDD88, label ? label : inttext(value));
    free(label);
    // Indexes are compared, not values: a variable at 30 between steps 20 and 50 keeps its 30
    // until the slider is moved.
    if(index == old || !values.inrange(index)) return;
    queueint(name, values[index]);
    queuechangescript(onchange);
}

GUIWIDGET("guilistslider", "sss", (char *name, char *values, char *onchange),
          listslider(name, values, nullptr, onchange));
GUIWIDGET("guinameslider", "ssss", (char *name, char *names, char *values, char *onchange),
          listslider(name, values, names, onchange));

static void queuefieldvalue(const char *name, const char *text, const char *onchange)
{
    queuetext(name, text);
    queuechangescript(onchange);
}

static void guifield(char *name, int *length, char *onchange)
{
    if(!menugui) return;
    const char *text = menugui->field(name, 0xFFFFFF, *length ? *length : 12, 0, menuvaluetext(name), 1);
    // A null result means there is nothing to take over, so the variable and the change script are
    // left alone in that frame.
    if(text) queuefieldvalue(name, text, onchange);
}
SCRIPTCOMMAND("guifield", "sis", guifield);

static void guikeyfield(char *name, int *length, char *onchange)
{
    if(!menugui) return;
    // Differs from guifield in the default length, -8 instead of 12, and in using the key field.
    const char *text = menugui->keyfield(name, 0xFFFFFF, *length ? *length : -8, 0, menuvaluetext(name), 1);
    if(text) queuefieldvalue(name, text, onchange);
}
SCRIPTCOMMAND("guikeyfield", "sis", guikeyfield);

// The returned text is ignored, so an editor queues neither a value nor a script. A mode of 0 or
// less selects 3.
GUIWIDGET("guieditor", "siii", (char *name, int *length, int *height, int *mode),
          menugui->field(name, 0xFFFFFF, *length ? *length : 12, *height, nullptr, *mode <= 0 ? 3 : *mode));

static void previewclicked(int result, const char *action)
{
    if(clicked(result) && action[0]) queueaction(action);
}

GUIWIDGET("guiplayerpreview", "iiisfi", (int *model, int *team, int *weapon, char *action, float *scale, int *overlaid),
          previewclicked(menugui->playerpreview(*model, *team, *weapon, *scale, *overlaid != 0), action));

// The animation word of a model preview: a number, or the first animation
// matching the name; 127 when there is none; bit 128 always.
static int previewanim(const char *text)
{
    int anim = 127;
    // The cast keeps isdigit defined for characters above 127. The remainder keeps numbers clear
    // of the fallback 127: "130" becomes 3, and with bit 128 the result is 131.
    if(isdigit(uchar(text[0]))) anim = int(strtol(text, nullptr, 0)) % 127;
    else if(text[0])
    {
        growarray<int> anims;
        matchanims(text, anims);
        if(!anims.empty()) anim = anims[0];
    }
    // Catches a negative number from either branch before the bit is added. With no animation the
    // result is 127 | 128 = 255.
    if(anim < 0) anim = 127;
    return anim | 128;
}

GUIWIDGET("guimodelpreview", "sssfi", (char *model, char *anim, char *action, float *scale, int *overlaid),
          previewclicked(menugui->modelpreview(model, previewanim(anim), *scale, *overlaid != 0), action));

enum { MAXSERVERCOLUMNS = 10 };

// Draws the list page by page, each page column by column, and returns the script to queue when a
// server was picked, or null. The choice itself is left in chosenserver.
const char *drawserverlist(g3d_gui *g, const uint *header, int first, int limit)
{
    refreshservers();
    if(servers.empty())
    {
        // The header is drawn for an empty list too, so its widgets stay usable.
        if(header) runcodeint(header);
        return nullptr;
    }
    serverentry *clicked = nullptr;
    for(int start = 0; start < servers.length();)
    {
        if(start) g->tab();
        if(header) runcodeint(header);
        g->beginlist();
        // The header may have changed the list.
        int end = servers.length();
        // The first column settles where the page ends; the others then stop at the same entry,
        // which keeps the rows level.
        for(int i = 0; i < MAXSERVERCOLUMNS && beginservercolumn(*g, i); i++)
        {
            // The length is tested again for each cell, since the list may shrink while it is
            // being drawn.
            for(int j = start; j < end && j < servers.length(); j++)
            {
                // Place within the page, counted from 1. With first = 10 and limit = 20, a page
                // may end from the tenth entry on if the GUI needs a tab, and at the twentieth in
                // any case, so it holds at most 19.
                int k = j - start + 1;
                // Every page shows one entry at least, so that the pages end.
                if(!i && k > 1 && k >= first && (k >= limit || g->needstab()))
                {
                    end = j;
                    break;
                }
                serverentry &e = *servers[j];
                const char *status = e.address.host == ENET_HOST_ANY ? "[unknown host]"
                                     : e.ping == UNKNOWNPING        ? "[waiting for response]"
                                                                    : e.description;
                // Compares pointers, not text: the ping is passed on only if the description
                // itself is shown, and -1 otherwise.
                int ping = status == e.description ? e.ping : -1;
                if(drawservercell(*g, i, e.name, e.port, status, e.map, ping, e.attributes, e.players)) clicked = &e;
            }
            endservercolumn(*g, i);
        }
        g->endlist();
        // Moves on by one at least, so the loop ends even if the list shrank to nothing behind the
        // header.
        start = end > start ? end : start + 1;
    }
    // A server that is already chosen is not replaced by a later click.
    if(chosenserver || !clicked) return nullptr;
    chosenserver = clicked;
    return "connectselected";
}

static void guiservers(const uint *header, int *first, int *limit)
{
    if(!menugui) return;
    // A chosen server is joined by the browser's own command: the list's
    // text comes from servers and is never run.
    if(!drawserverlist(menugui, header, *first, *limit > 0 ? *limit : INT_MAX)) return;
    queuescript("connectselected");
    // If the menus are about to close, there is nothing to remember. Under guistayopen the top
    // menu is kept in servermenu so that clearconnectmenus can close it later, unless another
    // widget has already asked for closing.
    if(clickcloses)
    {
        closemenuslater = true;
        servermenu = nullptr;
    }
    else servermenu = closemenuslater ? nullptr : topmenu();
}
SCRIPTCOMMAND("guiservers", "eii", guiservers);
