// Variables: assignment from scripts and from code with their checks, printing,
// and override mode, in which a map's scripts change settings until the map
// changes.
#include "engine/script/scriptimpl.h"
#include "engine/script/script.h"

// Stores integer, float and string variables through two sets of setters that share checkoverride.
// The script setters also refuse read-only variables, ask whether map variables may change, report
// range errors and pass map variables on through sendmapvar; the setters by name skip those steps.
// The first overriding change keeps the old value in the identifier and sets IDF_OVERRIDDEN, and
// clearoverride later puts that value back. The check has to run before the store, because it
// saves whatever the variable holds at that moment.
int scriptflags = 0;

static inline bool overriding() { return (scriptflags & SCRIPT_OVERRIDING) != 0; }

// The override rule shared by all setters. Returns false when the change is
// refused; justsaved tells whether the current string became the saved one.
static bool checkoverride(identifier *id, bool &justsaved)
{
    justsaved = false;
    if(overriding() || (id->flags & IDF_OVERRIDE))
    {
        if(id->flags & IDF_PERSISTENT)
        {
            scripterror("cannot override persistent variable %s", id->name);
            return false;
        }
        // Only the first overriding change saves: if a variable at 5 is overridden with 7 and then
        // with 9, the flag set by the first change keeps 5 as the value to restore.
        if(!(id->flags & IDF_OVERRIDDEN))
        {
            switch(id->kind)
            {
                case ID_VAR: id->savedint = *id->intstore; break;
                case ID_FVAR: id->savedfloat = *id->floatstore; break;
                // The saved string takes over the current pointer without a copy, so the setter
                // must not free that string when it stores the new text.
                case ID_SVAR: id->savedstr = *id->strstore; justsaved = true; break;
            }
            id->flags |= IDF_OVERRIDDEN;
        }
    }
    else if(id->flags & IDF_OVERRIDDEN)
    {
        // An ordinary assignment to an overridden variable makes the new value the lasting one, so
        // the saved text is dropped and clearoverride will no longer touch the variable.
        if(id->kind == ID_SVAR) { free(id->savedstr); id->savedstr = nullptr; }
        id->flags &= ~IDF_OVERRIDDEN;
    }
    return true;
}

// Steps shared by the script setters before the value is stored.
static bool checkscriptassign(identifier *id, bool &justsaved)
{
    justsaved = false;
    if(id->flags & IDF_READONLY)
    {
        scripterror("variable %s is read-only", id->name);
        return false;
    }
    // A map variable set outside override mode needs the consent of mapvarallowed; this function
    // adds no message of its own when it is refused.
    if((id->flags & IDF_OVERRIDE) && !overriding() && !mapvarallowed()) return false;
    return checkoverride(id, justsaved);
}

static void afterscriptassign(identifier *id)
{
    // Runs after the store, so the handler and sendmapvar find the new value in place.
    if(id->onchange) id->onchange();
    if((id->flags & IDF_OVERRIDE) && !overriding()) sendmapvar(id);
}

// Returns the value, or the bound it passed after reporting the range. For hex variables a lower
// bound up to 255 is still shown in decimal, so 0 and 0xFFFFFF print as 0..0xFFFFFF.
int clampintvalue(identifier *id, int value, int minval, int maxval)
{
    if(value >= minval && value <= maxval) return value;
    if(!(id->flags & IDF_HEX)) scripterror("valid range for %s is %d..%d", id->name, minval, maxval);
    else if(minval > 255) scripterror("valid range for %s is 0x%X..0x%X", id->name, uint(minval), uint(maxval));
    else scripterror("valid range for %s is %d..0x%X", id->name, minval, uint(maxval));
    return value < minval ? minval : maxval;
}

float clampfloatvalue(identifier *id, float value, float minval, float maxval)
{
    if(value >= minval && value <= maxval) return value;
    char lo[TEXTBUFLEN], hi[TEXTBUFLEN];
    // Each bound is copied before floattext runs again, so the message does not depend on how long
    // its result stays valid.
    copytext(lo, floattext(minval));
    copytext(hi, floattext(maxval));
    scripterror("valid range for %s is %s..%s", id->name, lo, hi);
    return value < minval ? minval : maxval;
}

void setintvarchecked(identifier *id, int value)
{
    bool justsaved;
    if(!checkscriptassign(id, justsaved)) return;
    *id->intstore = clampintvalue(id, value, id->minint, id->maxint);
    afterscriptassign(id);
}

void setfloatvarchecked(identifier *id, float value)
{
    bool justsaved;
    if(!checkscriptassign(id, justsaved)) return;
    *id->floatstore = clampfloatvalue(id, value, id->minfloat, id->maxfloat);
    afterscriptassign(id);
}

void setstringvarchecked(identifier *id, const char *text)
{
    bool justsaved;
    if(!checkscriptassign(id, justsaved)) return;
    // Copied before the old string is freed, since text may point into the variable's own current
    // value.
    char *copy = dupstring(text);
    if(!justsaved) free(*id->strstore);
    *id->strstore = copy;
    afterscriptassign(id);
}

static identifier *findvar(const char *name, int kind)
{
    identifier *id = findident(name);
    return id && id->kind == kind ? id : nullptr;
}

// Does nothing when the name is unknown or belongs to another kind of identifier. Without clamp
// the value is stored as given, even outside the declared range; with it the value is limited
// without a message.
void setintvar(const char *name, int value, bool callonchange, bool clamp)
{
    identifier *id = findvar(name, ID_VAR);
    bool justsaved;
    if(!id || !checkoverride(id, justsaved)) return;
    if(clamp) value = clampvalue(value, id->minint, id->maxint);
    *id->intstore = value;
    if(callonchange && id->onchange) id->onchange();
}

void setfloatvar(const char *name, float value, bool callonchange, bool clamp)
{
    identifier *id = findvar(name, ID_FVAR);
    bool justsaved;
    if(!id || !checkoverride(id, justsaved)) return;
    // Written so that not-a-number, which fails the first comparison, becomes minfloat.
    if(clamp) value = !(value >= id->minfloat) ? id->minfloat : (value > id->maxfloat ? id->maxfloat : value);
    *id->floatstore = value;
    if(callonchange && id->onchange) id->onchange();
}

void setstringvar(const char *name, const char *text, bool callonchange)
{
    identifier *id = findvar(name, ID_SVAR);
    bool justsaved;
    if(!id || !checkoverride(id, justsaved)) return;
    char *copy = dupstring(text);
    if(!justsaved) free(*id->strstore);
    *id->strstore = copy;
    if(callonchange && id->onchange) id->onchange();
}

// --- Printing ---------------------------------------------------------------

void printintvalue(identifier *id, int value)
{
    // Negative values print in decimal even for hex variables. With a maximum of 0xFFFFFF the
    // three bytes are listed too: 0xFF8000 prints as 0xFF8000 (255, 128, 0).
    if(value < 0 || !(id->flags & IDF_HEX)) consoleinfo("%s = %d", id->name, value);
    else if(id->maxint == 0xFFFFFF)
        consoleinfo("%s = 0x%.6X (%d, %d, %d)", id->name, uint(value), (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    else consoleinfo("%s = 0x%X", id->name, uint(value));
}

void printfloatvalue(identifier *id, float value) { consoleinfo("%s = %s", id->name, floattext(value)); }

void printstringvalue(identifier *id, const char *text)
{
    // A quote inside the text would end a quoted form early, so such text is shown in brackets.
    if(strchr(text, '"')) consoleinfo("%s = [%s]", id->name, text);
    else consoleinfo("%s = \"%s\"", id->name, text);
}

void printvariable(identifier *id)
{
    switch(id->kind)
    {
        case ID_VAR: printintvalue(id, *id->intstore); break;
        case ID_FVAR: printfloatvalue(id, *id->floatstore); break;
        case ID_SVAR: printstringvalue(id, *id->strstore); break;
    }
}

// --- Override mode ------------------------------------------------------------

void clearoverride(identifier &id)
{
    if(!(id.flags & IDF_OVERRIDDEN)) return;
    switch(id.kind)
    {
        case ID_VAR:
            *id.intstore = id.savedint;
            if(id.onchange) id.onchange();
            break;
        case ID_FVAR:
            *id.floatstore = id.savedfloat;
            if(id.onchange) id.onchange();
            break;
        case ID_SVAR:
            // The overriding text belongs to the variable and is freed. The saved pointer then
            // moves back, and clearing savedstr leaves the string with a single owner.
            free(*id.strstore);
            *id.strstore = id.savedstr;
            id.savedstr = nullptr;
            if(id.onchange) id.onchange();
            break;
        case ID_ALIAS:
            // Aliases keep no saved value: one assigned while overriding ends empty.
            if(id.value.type == VAL_STR && !id.value.s[0]) break;
            id.value.cleanup();
            id.value.setstr(dupstring(""));
            clearaliascode(&id);
            break;
    }
    id.flags &= ~IDF_OVERRIDDEN;
}

void restoreoverrides()
{
    // Identifiers without IDF_OVERRIDDEN return from clearoverride at once, so their onchange
    // handlers do not run.
    enumerateidents([](identifier &id, void *) { clearoverride(id); }, nullptr);
}

// --- Builtins ---------------------------------------------------------------

void resetvarcmd(char *name)
{
    identifier *id = findident(name);
    // Unknown names are ignored without a message.
    if(!id) return;
    if(id->flags & IDF_READONLY) scripterror("variable %s is read-only", id->name);
    else clearoverride(*id);
}

void getvarmincmd(char *name) { resultint(intvarmin(name)); }
void getvarmaxcmd(char *name) { resultint(intvarmax(name)); }
void getfvarmincmd(char *name) { resultfloat(floatvarmin(name)); }
void getfvarmaxcmd(char *name) { resultfloat(floatvarmax(name)); }
