// What the walk may hold of answers, in references: ahead of its lines
// (what the prefetch policy may ask), and of answers already taken (what the
// answer store keeps for nodes reached again).
#pragma once

#include <cstddef>

struct PrefetchBudget {
  std::size_t referencesAhead;   // references held, or nodes asked, ahead of the walk
  std::size_t reusedReferences;  // references kept in answers already taken
  std::size_t reusableAnswer;    // the largest answer, in references, kept after it is taken
};
