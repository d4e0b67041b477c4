#pragma once

#include <memory>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Coarsens a background solid by collapsing its edges, shortest
        /// first, onto one of their ends: the vanishing end must be off the
        /// border and carry no model information that the other end lacks,
        /// and every tetrahedron left must keep a positive volume (which
        /// makes the collapse of an inner vertex valid). An edge refused
        /// for flattening or inverting a tetrahedron is tried again in a
        /// later pass.
        class BackgroundSolidDecimator
        {
        public:
            /// The solid must be complete (built from a tetrahedral solid)
            /// and outlive the decimator.
            explicit BackgroundSolidDecimator( BackgroundSolid& solid );
            ~BackgroundSolidDecimator();

            /// Cleans the solid, decimates it and cleans it again (element
            /// indices change). Returns false when the last edge handled was
            /// refused for flattening or inverting a tetrahedron (the
            /// decimation then stops), true otherwise.
            bool decimate();

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
