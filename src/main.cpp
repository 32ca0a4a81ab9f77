/*
 * Entry point: runs app_main, then returns 0 by reaching the end of main.
 */
#include "app/app_main.h"

int main() { app_main(); }
