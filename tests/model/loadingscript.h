// Runs script text as a format's configuration script would run for the
// model, in its own folder.
#pragma once

#include "engine/model/animmodel.h"
#include "engine/script/script.h"

template<class T> void during(T &m, const char *text)
{
    formatbuf(T::dir, "packages/models/%s", m.name());
    T::loading = &m;
    evalint(text);
    T::loading = nullptr;
}
