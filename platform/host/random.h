// The program's one pseudo-random generator: the game, the sysop's line noise
// and the hall-of-fame colors all draw from it.
#pragma once

#include <cstdint>
#include <vector>

// Seeds the generator: from DERRIKON_SEED (a decimal number) the first time it
// is set, so that the same seed and the same keys give the same games, and
// from the clock otherwise.
void Randomize();
void RandomSeed(uint64_t seed);
// A uniform integer from 0 to n - 1 (0 when n is 0 or less).
int32_t Random(int32_t n);
// A uniform fraction in [0, 1).
double RandomFraction();

// Tests: the next draws answer these values in order (Random(n) takes the
// whole part of the value, RandomFraction the value itself); then the
// generator takes over again.
void ScriptRandom(std::vector<double> values);
bool RandomScriptEmpty();
// Back to load time: the built-in seed, no script, DERRIKON_SEED not yet read (tests).
void RandomReset();
