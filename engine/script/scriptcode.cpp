// Reference counting of compiled code blocks. Any entry pointer finds the
// block's header: the header itself, word 1, or an inner block's first body
// word (through the block-offset word before it).
#include "engine/script/scriptimpl.h"

static uint *findheader(const uint *code)
{
    if(!code) return nullptr;
    if(codeop(*code) == OP_HEADER) return const_cast<uint *>(code);
    uint before = code[-1];
    if(codeop(before) == OP_HEADER) return const_cast<uint *>(code - 1);
    if(codeop(before) == OP_BLOCKOFFSET) return const_cast<uint *>(code - codeoperand(before));
    return nullptr;
}

void addcoderef(const uint *code)
{
    uint *header = findheader(code);
    if(header) *header += 0x100;
}

void releasecode(const uint *code)
{
    uint *header = findheader(code);
    if(!header) return;
    if(codeoperand(*header) <= 1) free(header);
    else *header -= 0x100;
}
