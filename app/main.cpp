// Process entry of Kevala 2.
#include "app/application.h"

int main(int argc, char** argv)
{
    return Qd::appRun(argc, argv);
}
