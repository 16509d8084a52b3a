/*
 * Gives POSIX builds a fixed false for the Wine question.
 */
#include "SupportFixture.h"

bool RunningUnderWine() { return false; }
