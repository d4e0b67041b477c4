#pragma once

#include <kernova/model/model_forward.h>

namespace quarn
{
    namespace detail
    {
        /// Replaces the model boundaries: the surfaces bounding exactly one
        /// block (Section: the lines bounding exactly one surface), grouped
        /// into one model boundary per set connected through shared lines
        /// (Section: corners). Groups and their items follow the model's
        /// component order.
        void build_model_boundaries( BRep& model, BRepBuilder& builder );
        void build_model_boundaries( Section& model, SectionBuilder& builder );
    } // namespace detail
} // namespace quarn
