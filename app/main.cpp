// Process entry of Kevala 2.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Kevala 2 engine starting\n");
    return 0;
}
