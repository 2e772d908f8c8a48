// Script lists: plain text of words, quoted strings and bracketed blocks,
// parsed again from the start by every list user with one element parser.
#pragma once

#include "foundation/tools.h"

// One parse step: false at the end of the list (a closing bracket or the end
// of text). Otherwise true with the element's content [start, end) and its
// written form [quotestart, quoteend) including quotes or brackets; the cursor
// moves past the element and its separators. Contents are raw: escapes are
// not processed and nested brackets stay.
bool parselistelement(const char *&p, const char **start = nullptr, const char **end = nullptr,
                      const char **quotestart = nullptr, const char **quoteend = nullptr);
// The end of a bare word starting at p.
const char *scanword(const char *p);
// Number of elements of a list.
int listlength(const char *s);
// Index of the first element whose content is exactly the len bytes of word, -1 when none.
int listindexof(const char *s, const char *word, int len);
// Appends heap copies of the element contents while the array holds fewer
// than limit texts (a negative limit: no limit). The caller frees them.
void splitlist(const char *s, growarray<char *> &elems, int limit = -1);
// Heap copy of the content of element n (from 0), or of "" when there is none.
char *listitemat(const char *s, int n);
// Whether s can be written between square brackets and read back unchanged.
bool validblocktext(const char *s);
