#include "lib.h"

int main() { tovra::run(); }
