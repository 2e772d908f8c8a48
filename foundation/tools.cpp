// Text buffers, memory helpers and the rate budget.
#include "foundation/tools.h"

#include <cstdio>
#include <sys/mman.h>

// Gives the program bounded, terminated text copies, an allocator that aborts instead of returning
// null, aligned memory slabs, and budgets that refill with time. The global new and delete run on
// the same malloc and free as the checked helpers. A budget has no timer: its queries and spends
// first credit the time passed since its stamp, then look at the level in thousandths. The
// per-address table builds on this, dropping records whose budget has refilled when it needs room.
char *copytext(char *dst, const char *src, size_t len)
{
    if(!len) return dst;
    size_t i = 0;
    for(; i + 1 < len && src[i]; i++) dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

char *appendtext(char *dst, const char *src, size_t len)
{
    // The scan is bounded, so a dst with no terminator gives used == len and is cut at its last
    // byte instead of being read past its end.
    size_t used = strnlen(dst, len);
    if(used + 1 >= len) { if(len) dst[len - 1] = '\0'; return dst; }
    copytext(dst + used, src, len - used);
    return dst;
}

void formattextv(char *dst, size_t len, const char *fmt, va_list args)
{
    if(!len) return;
    vsnprintf(dst, len, fmt, args);
    dst[len - 1] = '\0';
}

void formattext(char *dst, size_t len, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formattextv(dst, len, fmt, args);
    va_end(args);
}

void *checkedalloc(size_t size)
{
    // malloc(0) may return null without being out of memory, so a zero size asks for one byte.
    void *p = malloc(size ? size : 1);
    if(!p) abort();
    return p;
}

void *checkedrealloc(void *p, size_t size)
{
    void *q = realloc(p, size ? size : 1);
    if(!q) abort();
    return q;
}

char *dupstring(const char *s, size_t len)
{
    char *d = static_cast<char *>(checkedalloc(len + 1));
    memcpy(d, s, len);
    d[len] = '\0';
    return d;
}

char *dupstring(const char *s) { return dupstring(s, strlen(s)); }

// The program's allocation never returns null: exhaustion aborts at once.
void *operator new(size_t size) { return checkedalloc(size); }
void *operator new[](size_t size) { return checkedalloc(size); }
// The nothrow forms abort too, so a caller's null check never sees a failure.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return checkedalloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return checkedalloc(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

void *allocslab(bool *hugetlb)
{
    void *p = mmap(nullptr, SLABBYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if(hugetlb) *hugetlb = p != MAP_FAILED;
    if(p != MAP_FAILED) return p;
    // Twice the size, then the unaligned ends back.
    p = mmap(nullptr, 2 * SLABBYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if(p == MAP_FAILED) abort();
    // Rounds up to the next slab boundary: with 2 MB slabs, a start 1 MB past one gives back 1 MB
    // in front and 1 MB behind.
    uintptr_t start = reinterpret_cast<uintptr_t>(p), aligned = (start + SLABBYTES - 1) & ~uintptr_t(SLABBYTES - 1);
    if(aligned > start) munmap(p, aligned - start);
    if(start + 2 * SLABBYTES > aligned + SLABBYTES) munmap(reinterpret_cast<void *>(aligned + SLABBYTES), start + 2 * SLABBYTES - aligned - SLABBYTES);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(aligned), SLABBYTES, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void *>(aligned);
}

void freeslab(void *slab)
{
    if(slab) munmap(slab, SLABBYTES);
}

void initbudget(ratebudget &b, long long capacity, long long persecond, long long now)
{
    b.capacity = capacity < 0 ? 0 : capacity;
    b.persecond = persecond < 0 ? 0 : persecond;
    b.level = b.capacity * 1000;
    b.stamp = now;
}

static void refillbudget(ratebudget &b, long long now)
{
    if(now <= b.stamp) return;
    long long full = b.capacity * 1000, elapsed = now - b.stamp;
    // The stamp moves even when the budget is full, so time spent full is not credited later.
    b.stamp = now;
    if(b.level >= full) return;
    // Thousandths per millisecond equal units per second; the elapsed time
    // is cut at what fills the budget, so the product cannot overflow.
    if(!b.persecond) return;
    // Rounded up so the last partial step still fills: 6000 lacking at 7 a second gives 858 ms,
    // which adds 6006, and the cut below removes the extra 6.
    long long tofill = (full - b.level + b.persecond - 1) / b.persecond;
    if(elapsed > tofill) elapsed = tofill;
    b.level += elapsed * b.persecond;
    if(b.level > full) b.level = full;
}

long long budgetleft(ratebudget &b, long long now)
{
    refillbudget(b, now);
    return b.level / 1000;
}

bool spendbudget(ratebudget &b, long long amount, long long now)
{
    refillbudget(b, now);
    if(amount < 0) amount = 0;
    // The capacity test comes first, so a huge amount is refused before it is multiplied.
    if(amount > b.capacity || amount * 1000 > b.level) return false;
    b.level -= amount * 1000;
    return true;
}

bool spendbudgetindebt(ratebudget &b, long long amount, long long ready, long long now)
{
    refillbudget(b, now);
    if(amount < 0) amount = 0;
    if(amount > (1LL << 50)) amount = 1LL << 50;
    if(ready > b.capacity) ready = b.capacity;
    // A negative ready forbids debt. With capacity 10, full, and ready 10, an amount of 25 leaves
    // the level at -15000, which 5 a second repays in 3000 ms.
    if(amount * 1000 > b.level && (ready < 0 || b.level < ready * 1000)) return false;
    b.level -= amount * 1000;
    return true;
}

long long budgetwait(ratebudget &b, long long amount, long long now)
{
    refillbudget(b, now);
    if(amount > b.capacity) amount = b.capacity;
    long long lack = amount * 1000 - b.level;
    if(lack <= 0) return 0;
    if(!b.persecond) return -1;
    // Rounded up so the wait is never too short: 2500 lacking at 1000 a second gives 3 ms.
    return (lack + b.persecond - 1) / b.persecond;
}

addressbudget *findaddressbudget(addressbudgets &t, uint32_t address)
{
    for(addressbudget &r : t.records) if(r.address == address) return &r;
    return nullptr;
}

bool addressatrest(addressbudget &r, long long now)
{
    // Reading the budget also refills it, so the record is brought up to now.
    return r.refuseduntil <= now && budgetleft(r.budget, now) >= r.budget.capacity;
}

addressbudget &addressbudgetfor(addressbudgets &t, uint32_t address, long long capacity, long long persecond,
                                long long now)
{
    if(addressbudget *r = findaddressbudget(t, address)) return *r;
    if(t.records.length() >= t.limit)
    {
        int kept = 0;
        for(int i = 0; i < t.records.length(); i++)
        {
            if(addressatrest(t.records[i], now)) continue;
            if(kept != i) t.records[kept] = t.records[i];
            kept++;
        }
        t.records.shrink(kept);
        // New records go at the end and the compaction keeps their order, so index 0 is the
        // oldest.
        if(t.records.length() >= t.limit) t.records.remove(0);
    }
    addressbudget &r = t.records.add();
    r.address = address;
    initbudget(r.budget, capacity, persecond, now);
    // The reference points into the array's storage, so a later call that adds or removes records
    // can invalidate it.
    return r;
}
