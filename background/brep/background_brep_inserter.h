#pragma once

#include <absl/types/span.h>
#include <memory>
#include <string_view>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRep;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Cuts the blocks of a background model along isovalue surfaces of
        /// a scalar field given on the block vertices. The model must
        /// outlive the inserter, and no other editor may edit it meanwhile.
        class BackgroundBRepInserter
        {
        public:
            explicit BackgroundBRepInserter( BackgroundBRep& brep );
            ~BackgroundBRepInserter();

            /// Splits every block edge whose ends lie strictly on both sides
            /// of an isovalue at the linear crossing (an end within 1e-6 of
            /// the crossing takes it instead), sets the field to the
            /// isovalue on every vertex on it, records on each such vertex,
            /// in every block holding it, the component vertex {piece,
            /// NO_ID} of a new uuid per block and isovalue, then cleans the
            /// model (indices are renumbered). Values that are not numbers
            /// never cross.
            ///
            /// The field is the double vertex attribute of that name of every
            /// block mesh, interpolable, of any storage (variable or
            /// sparse). Raises, before any change, the
            /// attribute manager's lookup error when a block lacks it,
            /// KernovaException "[BackgroundBRepInserter::
            /// insert_scalar_function_isovalues] Given scalar function is not
            /// interpolable on Block <uuid>" and "[BackgroundBRepInserter:
            /// insert_scalar_function_isovalues] Given scalar function does
            /// not exist in the background brep." for a model without
            /// block. Errors of the splits leave the model partly cut.
            void insert_scalar_function_isovalues(
              std::string_view attribute_name,
              absl::Span< const double > isovalues );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
