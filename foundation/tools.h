// Text buffers, memory helpers and the program's containers: the growable
// array, the chained hash table and the one comparison sort; the rate budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <new>
#include <type_traits>
#include <utility>

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;

template<class T> static inline T clampvalue(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

// --- Text buffers ----------------------------------------------------------
// A textbuf holds at most 259 characters; every writer forces byte 259 to 0,
// so a cut copy or format is always terminated.
enum { TEXTBUFLEN = 260 };
typedef char textbuf[TEXTBUFLEN];

// Copies at most len bytes and terminates at len - 1.
char *copytext(char *dst, const char *src, size_t len = TEXTBUFLEN);
// Appends into the room left in a buffer of len bytes; what does not fit is dropped.
char *appendtext(char *dst, const char *src, size_t len = TEXTBUFLEN);
// printf into a buffer of len bytes; a longer result keeps its first len - 1 characters.
void formattext(char *dst, size_t len, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void formattextv(char *dst, size_t len, const char *fmt, va_list args) __attribute__((format(printf, 3, 0)));
template<size_t N> inline void formatbuf(char (&dst)[N], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
template<size_t N> inline void formatbuf(char (&dst)[N], const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formattextv(dst, N, fmt, args);
    va_end(args);
}
// Declares a textbuf and formats it in one step.
#define deftextbuf(name, ...) textbuf name; formatbuf(name, __VA_ARGS__)

// A heap copy of exactly strlen + 1 bytes, released with free().
char *dupstring(const char *s);
char *dupstring(const char *s, size_t len);

// Allocation never returns null: exhausted memory aborts.
void *checkedalloc(size_t size);
void *checkedrealloc(void *p, size_t size);

// Slabs for large pools: SLABBYTES aligned to their size, from a 2 MB page
// where the system has one (pages reserved by the administrator first, then
// transparent ones; *hugetlb tells which). Exhausted memory aborts. Given
// back with freeslab.
enum { SLABBYTES = 2 << 20 };
void *allocslab(bool *hugetlb = nullptr);
void freeslab(void *slab);

// --- growarray ---------------------------------------------------------------
// An empty array holds no storage; growing takes the larger of 8 and what is
// needed, or doubles until it fits. Elements are relocated with real moves
// (a byte copy for trivially copyable types), so any movable type is safe.
template<class T> struct growarray
{
    T *data = nullptr;
    int capacity = 0;
    int count = 0;

    growarray() {}
    explicit growarray(int reserveto) { reserve(reserveto); }
    growarray(const growarray &o) { *this = o; }
    growarray(growarray &&o) : data(o.data), capacity(o.capacity), count(o.count) { o.data = nullptr; o.capacity = o.count = 0; }
    ~growarray() { release(); }

    growarray &operator=(const growarray &o)
    {
        if(this == &o) return *this;
        shrink(0);
        reserve(o.count);
        for(int i = 0; i < o.count; i++) new (&data[i]) T(o.data[i]);
        count = o.count;
        return *this;
    }
    growarray &operator=(growarray &&o)
    {
        if(this == &o) return *this;
        release();
        data = o.data; capacity = o.capacity; count = o.count;
        o.data = nullptr; o.capacity = o.count = 0;
        return *this;
    }

    // Makes room for at least need elements in all.
    void reserve(int need)
    {
        if(need <= capacity) return;
        int newcap = capacity ? capacity : (need > 8 ? need : 8);
        while(newcap < need) newcap *= 2;
        relocate(newcap);
    }
    void relocate(int newcap)
    {
        T *newdata = static_cast<T *>(checkedalloc(size_t(newcap) * sizeof(T)));
        if(count)
        {
            if(std::is_trivially_copyable<T>::value) memcpy((void *)newdata, (const void *)data, size_t(count) * sizeof(T));
            else for(int i = 0; i < count; i++) { new (&newdata[i]) T(std::move(data[i])); data[i].~T(); }
        }
        free(data);
        data = newdata;
        capacity = newcap;
    }

    T &add() { if(count >= capacity) reserve(count + 1); new (&data[count]) T(); return data[count++]; }
    T &add(const T &x)
    {
        if(count >= capacity)
        {
            T copy(x); // x may live inside this array
            reserve(count + 1);
            new (&data[count]) T(std::move(copy));
            return data[count++];
        }
        new (&data[count]) T(x);
        return data[count++];
    }
    T &add(T &&x)
    {
        if(count >= capacity) { T moved(std::move(x)); reserve(count + 1); new (&data[count]) T(std::move(moved)); return data[count++]; }
        new (&data[count]) T(std::move(x));
        return data[count++];
    }
    // Appends n elements copied from v.
    void put(const T *v, int n)
    {
        if(n <= 0) return;
        if(count + n > capacity) reserve(count + n);
        if(std::is_trivially_copyable<T>::value) memcpy((void *)&data[count], (const void *)v, size_t(n) * sizeof(T));
        else for(int i = 0; i < n; i++) new (&data[count + i]) T(v[i]);
        count += n;
    }
    void put(const T &x) { add(x); }
    // Adds n default elements and returns the first.
    T *pad(int n)
    {
        if(count + n > capacity) reserve(count + n);
        for(int i = 0; i < n; i++) new (&data[count + i]) T();
        T *first = &data[count];
        count += n;
        return first;
    }

    // Removes element i; later elements move down one place, keeping their order.
    T remove(int i)
    {
        T e(std::move(data[i]));
        for(int j = i + 1; j < count; j++) data[j - 1] = std::move(data[j]);
        data[--count].~T();
        return e;
    }
    // Removes n elements from i on.
    void remove(int i, int n)
    {
        for(int j = i + n; j < count; j++) data[j - n] = std::move(data[j]);
        shrink(count - n);
    }
    // Moves the last element into slot i: fast, but changes the order.
    T removeunordered(int i)
    {
        T e(std::move(data[i]));
        if(i != count - 1) data[i] = std::move(data[count - 1]);
        data[--count].~T();
        return e;
    }
    T &insert(int i, const T &x)
    {
        T copy(x);
        add(T());
        for(int j = count - 1; j > i; j--) data[j] = std::move(data[j - 1]);
        data[i] = std::move(copy);
        return data[i];
    }
    T pop() { T e(std::move(data[count - 1])); data[--count].~T(); return e; }
    void drop() { data[--count].~T(); }
    // Destroys the elements from n on.
    void shrink(int n) { while(count > n) data[--count].~T(); }
    void setsize(int n)
    {
        shrink(n);
        if(n <= count) return;
        reserve(n);
        while(count < n) new (&data[count++]) T();
    }
    void clear() { shrink(0); }
    void release() { shrink(0); free(data); data = nullptr; capacity = 0; }

    int length() const { return count; }
    bool empty() const { return count == 0; }
    bool inrange(int i) const { return i >= 0 && i < count; }
    T &operator[](int i) { return data[i]; }
    const T &operator[](int i) const { return data[i]; }
    T &last() { return data[count - 1]; }
    const T &last() const { return data[count - 1]; }
    T *begin() { return data; }
    T *end() { return data + count; }
    const T *begin() const { return data; }
    const T *end() const { return data + count; }

    int find(const T &x) const { for(int i = 0; i < count; i++) if(data[i] == x) return i; return -1; }

    // For arrays of owned pointers.
    void deletecontents() { while(count) delete pop(); }
    void deletearrays() { while(count) delete[] pop(); }
};

typedef growarray<uchar> bytevector;

// A list that owns the records it points to: whatever it still holds when it
// goes (a global at exit) is deleted with it.
template<class T> struct ownedarray : growarray<T *>
{
    using growarray<T *>::operator=;
    ~ownedarray() { this->deletecontents(); }
};

// --- sortrange -----------------------------------------------------------------
// The program's one comparison sort: median-of-three partitioning that
// recurses on the shorter part, insertion sort for ranges of 10 or fewer.
// Not stable.
template<class T, class F> static void insertionsort(T *first, T *end, F less)
{
    // An empty list may have no storage at all: no offset from its null start.
    if(end - first < 2) return;
    for(T *i = first + 1; i < end; i++)
    {
        if(!less(*i, i[-1])) continue;
        T held(std::move(*i));
        T *j = i;
        do { *j = std::move(j[-1]); --j; } while(j > first && less(held, j[-1]));
        *j = std::move(held);
    }
}

template<class T, class F> static void sortrange(T *first, T *end, F less)
{
    while(end - first > 10)
    {
        T *mid = first + (end - first) / 2, *last = end - 1;
        T pivot;
        if(less(*first, *mid))
        {
            if(less(*last, *first)) { pivot = std::move(*first); *first = std::move(*last); *last = std::move(*mid); }
            else if(less(*last, *mid)) { pivot = std::move(*last); *last = std::move(*mid); }
            else pivot = std::move(*mid);
        }
        else if(less(*first, *last)) { pivot = std::move(*first); *first = std::move(*mid); }
        else if(less(*mid, *last)) { pivot = std::move(*last); *last = std::move(*first); *first = std::move(*mid); }
        else { pivot = std::move(*mid); std::swap(*first, *last); }
        *mid = std::move(end[-2]);

        T *i = first + 1, *j = end - 2;
        while(i < j)
        {
            if(!less(*i, pivot))
            {
                bool done = false;
                for(;;)
                {
                    T *k = j - 1;
                    if(!less(pivot, *k)) { std::swap(*i, *k); j = k; break; }
                    if(k <= i) { done = true; break; }
                    j = k;
                }
                if(done) break;
            }
            i++;
        }
        if(i != end - 2) end[-2] = std::move(*i);
        *i = std::move(pivot);

        if(i - first >= end - (i + 1)) { sortrange(i + 1, end, less); end = i; }
        else { sortrange(first, i, less); first = i + 1; }
    }
    insertionsort(first, end, less);
}

template<class T, class F> static inline void sortrange(growarray<T> &a, F less) { sortrange(a.data, a.data + a.count, less); }
// The plain order: a function object, so the comparison is inlined.
struct sortless
{
    template<class T> bool operator()(const T &x, const T &y) const { return x < y; }
};
template<class T> static inline void sortrange(growarray<T> &a) { sortrange(a.data, a.data + a.count, sortless()); }

// --- chaintable --------------------------------------------------------------
// Hash table with a power-of-two bucket count and chained nodes drawn from
// pools of 64. New nodes go to the head of their chain.
static inline uint hashkey(const char *key)
{
    uint h = 5381;
    for(const signed char *c = (const signed char *)key; *c; c++) h = (h * 33) ^ uint(int(*c));
    return h;
}
static inline uint hashkey(int key) { return uint(key); }
static inline uint hashkey(uint key) { return key; }
static inline bool keyequal(const char *x, const char *y) { return !strcmp(x, y); }
static inline bool keyequal(int x, int y) { return x == y; }
static inline bool keyequal(uint x, uint y) { return x == y; }

template<class K, class V> struct chaintable
{
    enum { CHUNKSIZE = 64 };
    struct node { K key; V value; node *next; node() : key(), value(), next(nullptr) {} };
    struct chunk { node nodes[CHUNKSIZE]; chunk *next; };

    int numbuckets;
    int count = 0;
    node **buckets;
    chunk *chunks = nullptr;
    node *unused = nullptr;

    explicit chaintable(int size = 1024) : numbuckets(size)
    {
        buckets = static_cast<node **>(checkedalloc(sizeof(node *) * size));
        memset(buckets, 0, sizeof(node *) * size);
    }
    ~chaintable() { clear(); freechunks(); free(buckets); }
    chaintable(const chaintable &) = delete;
    chaintable &operator=(const chaintable &) = delete;

    node *newnode()
    {
        if(!unused)
        {
            chunk *c = new chunk;
            c->next = chunks;
            chunks = c;
            for(int i = CHUNKSIZE - 1; i >= 0; i--) { c->nodes[i].next = unused; unused = &c->nodes[i]; }
        }
        node *n = unused;
        unused = n->next;
        return n;
    }

    template<class Q> V *find(const Q &key) const
    {
        for(node *n = buckets[hashkey(key) & (numbuckets - 1)]; n; n = n->next) if(keyequal(n->key, key)) return &n->value;
        return nullptr;
    }
    template<class Q> V find(const Q &key, const V &notfound) const { V *v = find(key); return v ? *v : notfound; }

    V &insertnew(const K &key, uint h)
    {
        node *n = newnode();
        n->key = key;
        n->value = V();
        n->next = buckets[h];
        buckets[h] = n;
        count++;
        return n->value;
    }
    // Returns the value of key, inserting a default one when missing.
    V &access(const K &key)
    {
        uint h = hashkey(key) & (numbuckets - 1);
        for(node *n = buckets[h]; n; n = n->next) if(keyequal(n->key, key)) return n->value;
        return insertnew(key, h);
    }
    V &access(const K &key, const V &value)
    {
        uint h = hashkey(key) & (numbuckets - 1);
        for(node *n = buckets[h]; n; n = n->next) if(keyequal(n->key, key)) return n->value;
        V &v = insertnew(key, h);
        v = value;
        return v;
    }
    V &operator[](const K &key) { return access(key); }

    template<class Q> bool remove(const Q &key)
    {
        uint h = hashkey(key) & (numbuckets - 1);
        for(node **p = &buckets[h], *n = buckets[h]; n; p = &n->next, n = n->next)
        {
            if(!keyequal(n->key, key)) continue;
            *p = n->next;
            n->key = K();
            n->value = V();
            n->next = unused;
            unused = n;
            count--;
            return true;
        }
        return false;
    }

    void clear()
    {
        if(!count) return;
        memset(buckets, 0, sizeof(node *) * numbuckets);
        count = 0;
        freechunks();
    }
    void freechunks()
    {
        unused = nullptr;
        while(chunks) { chunk *next = chunks->next; delete chunks; chunks = next; }
    }

    // Visits every key and value: buckets in order, each chain from its head.
    template<class F> void each(F f)
    {
        for(int b = 0; b < numbuckets; b++) for(node *n = buckets[b]; n; n = n->next) f(n->key, n->value);
    }
    template<class F> void each(F f) const
    {
        for(int b = 0; b < numbuckets; b++) for(const node *n = buckets[b]; n; n = n->next) f(n->key, n->value);
    }
};

// --- ratebudget --------------------------------------------------------------
// A budget that refills with time: it holds at most `capacity` units, gains
// `persecond` units a second, and spendbudget takes from it. A limit on how
// much of something (cells edited, lines logged, failed guesses) one party
// may do in a while: a burst up to the capacity, then the refill rate.
// Times are milliseconds of any clock that does not run backwards; a clock
// that does is taken as standing still. Amounts are kept in thousandths, so a
// slow refill is not lost to rounding.
struct ratebudget
{
    long long capacity = 0, persecond = 0;
    long long level = 0;        // thousandths of a unit
    long long stamp = 0;        // the time level was last brought up to
};

// Full at time now.
void initbudget(ratebudget &b, long long capacity, long long persecond, long long now);
// What the budget holds at time now (whole units), after its refill.
long long budgetleft(ratebudget &b, long long now);
// Takes amount units at time now when the budget holds them and says true;
// otherwise takes nothing and says false. An amount above the capacity never
// fits.
bool spendbudget(ratebudget &b, long long amount, long long now);
// The same, but when the budget holds at least `ready` (at most the
// capacity) any amount is taken, and what it lacks is left as a debt (a
// level below zero) that the refill repays before anything more fits: so
// one thing larger than the capacity may run, once, from a budget ready
// for it. Amounts past 2^50 count as 2^50.
bool spendbudgetindebt(ratebudget &b, long long amount, long long ready, long long now);
// Milliseconds from now until the budget holds amount (at most its
// capacity): 0 when it does already, -1 when it never will (no refill).
long long budgetwait(ratebudget &b, long long amount, long long now);

// The budgets of the addresses a server counts something for (wrong
// passwords, edits, bytes sent in reply), each with the end of a refusal
// (0 none). The table holds at most `limit`: a new address that finds it
// full lets go of those at rest first (a full budget and no refusal), then
// of the oldest, so a stream of addresses cannot grow it.
struct addressbudget
{
    uint32_t address = 0;
    ratebudget budget;
    long long refuseduntil = 0;
};
struct addressbudgets
{
    growarray<addressbudget> records;
    int limit = 1024;
};
addressbudget *findaddressbudget(addressbudgets &t, uint32_t address);
// The address's record; a new one gets a budget of that capacity and rate,
// full at time now.
addressbudget &addressbudgetfor(addressbudgets &t, uint32_t address, long long capacity, long long persecond,
                                long long now);
// A full budget and no refusal at time now: the record says nothing.
bool addressatrest(addressbudget &r, long long now);
