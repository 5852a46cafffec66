// The layout pass behind UIView::layoutIfNeeded and systemLayoutSizeFittingSize. Internal to the toolkit.
#pragma once

#include "platform/graphics/CGGeometry.h"

class UIView;

namespace detail {

// Solves the subtree's constraints with the root's frame fixed, applies the frames and runs layoutSubviews.
void layoutTree(UIView& root);
// The root's size with its width fixed to target.width (when positive) and its height pulled towards
// target.height at the fitting priority; no frame changes.
CGSize fittingSize(UIView& root, CGSize target);
// Counts changes that invalidate a finished pass (hierarchy, constraints, frames).
void noteLayoutChange();

} // namespace detail
