#pragma once

#include <absl/container/fixed_array.h>
#include <absl/container/inlined_vector.h>
#include <array>
#include <cstddef>
#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
    template< index_t dimension >
    class SolidMesh;
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The vertices that form the tetrahedra around an edge with its two
        /// end vertices.
        struct OneRingVertices
        {
            OneRingVertices() = default;

            OneRingVertices( bool is_closed, std::size_t nb_vertices )
              : closed{ is_closed }
              , vertices( nb_vertices )
            {
            }

            /// True when the ring goes all the way around the edge.
            bool closed{ false };
            /// In ring order; a closed ring does not repeat its first vertex.
            absl::FixedArray< index_t > vertices =
              absl::FixedArray< index_t >( 0 );
        };

        /// The ring of the edge {e0, e1} over its tetrahedra `polyhedra`,
        /// listed in any order (polyhedra_around_edge's, for one). Oriented so
        /// that the tetrahedron (e0, e1, r[i], r[i + 1]) has the volume sign
        /// of the first non-flat tetrahedron of the list. A single
        /// tetrahedron gives its two other vertices in local order,
        /// unoriented. Throws a KernovaException when the tetrahedra do not
        /// chain into one ring around the edge.
        OneRingVertices one_ring_vertices(
          const TetrahedralSolid< 3 >& solid,
          const std::array< index_t, 2 >& edge_vertices,
          const absl::InlinedVector< index_t, 10 >& polyhedra );

        /// The distinct vertices of the polyhedra other than the edge's, in
        /// order of first appearance.
        absl::InlinedVector< index_t, 10 > unordered_one_ring_vertices(
          const TetrahedralSolid< 3 >& solid,
          const std::array< index_t, 2 >& edge_vertices,
          const absl::InlinedVector< index_t, 10 >& polyhedra );

        /// Rotates the ring to begin at the apex; unchanged when the apex is
        /// not in it.
        void rotate_one_ring_from_apex( absl::FixedArray< index_t >& ring,
                                        index_t apex );

        /// The vertices around b that are also around a, in the order of b.
        std::vector< index_t > intersect_one_ring_vertices(
          const SolidMesh< 3 >& mesh,
          index_t a,
          index_t b );
    } // namespace internal
} // namespace quarn
