// The clocks the server benchmarks read: milliseconds of the steady clock,
// and the processor time, user and system, this process or another has
// used so far.
#pragma once
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

inline long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// This process's.
inline double cpuseconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process pid's.
inline double cpuseconds(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for(int i = 3; fields >> field; i++)
    {
        if(i == 14) utime = atoll(field.c_str());
        if(i == 15) { stime = atoll(field.c_str()); break; }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}
