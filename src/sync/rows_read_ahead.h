#pragma once
// ReadRowsAhead: rows made on a helper thread (inflated and decoded, say) while the calling
// thread uses them (writes them to the database), so that the two kinds of work overlap.
// The helper runs a bounded number of rows ahead, so memory stays small whatever the count.

#include <functional>
#include <vector>

#include "common/variant.h"

namespace zant {

using TRowSink = std::function<void(std::vector<Variant>& cells)>;

//! Runs produce(sink) on a helper thread; every row it hands to `sink` is passed, in order,
//! to visit(cells) on the calling thread, which may move the cells away. Returns when both
//! are done. When `produce` throws, `visit` first sees the rows handed over before, then
//! this throws what `produce` threw. When `visit` throws, the helper is stopped (its next
//! hand-over throws inside `produce`, which must let that through) and waited for, and this
//! throws what `visit` threw. `produce` must touch nothing the calling thread uses meanwhile.
void ReadRowsAhead(const std::function<void(const TRowSink& sink)>& produce, const TRowSink& visit);

}  // namespace zant
