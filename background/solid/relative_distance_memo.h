#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <kernova/basic/common.h>

namespace quarn
{
    namespace internal
    {
        /// Tetrahedra that a relative internal-distance measurement found
        /// without short distance, each by index with its corner
        /// coordinates in vertex order, kept from one optimiser run to the
        /// next: the measurement depends on those coordinates alone, so a
        /// tetrahedron whose coordinates are bit for bit the recorded ones
        /// has none again. Entries of other coordinates are ignored; one
        /// ratio at a time (another ratio forgets every entry).
        class RelativeDistanceMemo
        {
        public:
            using Coordinates = std::array< double, 12 >;

            /// Whether the tetrahedron was recorded with these coordinates
            /// and that ratio.
            bool is_recorded( index_t tetrahedron,
                              const Coordinates& coordinates,
                              double ratio ) const;

            /// Records the tetrahedron as measured without short distance
            /// (`recorded` true) or forgets it.
            void record( index_t tetrahedron,
                         const Coordinates& coordinates,
                         double ratio,
                         bool recorded );

            /// Forgets every entry and frees the memory.
            void clear();

            /// Clears the memo when it goes out of scope.
            struct ClearOnExit
            {
                explicit ClearOnExit( RelativeDistanceMemo& cleared )
                  : memo( cleared )
                {
                }
                ClearOnExit( const ClearOnExit& ) = delete;
                ClearOnExit& operator=( const ClearOnExit& ) = delete;
                ~ClearOnExit()
                {
                    memo.clear();
                }

                RelativeDistanceMemo& memo;
            };

        private:
            /// By tetrahedron: a run measures the few tetrahedra around its
            /// edits, whose indices reach the size of the whole solid.
            absl::flat_hash_map< index_t, Coordinates > entries_;
            double ratio_{ 0 };
        };
    } // namespace internal
} // namespace quarn
