// A callback of the stack's configuration that one of ours takes the place
// of, keeping the one set before it, which ours passes on to. Once per
// configuration: a second call finds ours in place and keeps what it kept.
#pragma once

template <typename Callback>
void TakePlaceOf(Callback& field, Callback ours, Callback& before) {
  if (field == ours) return;
  before = field;
  field = ours;
}
