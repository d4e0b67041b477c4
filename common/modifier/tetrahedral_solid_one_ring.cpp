/*
 * Lists the vertices that surround an edge of a tetrahedral solid, with a few helpers on such
 * lists. For the ordered ring, each tetrahedron is reduced to its two vertices off the edge, and
 * these pairs are joined end to end like dominoes. A non-flat tetrahedron, when there is one,
 * seeds the chain and fixes its direction; the other pairs then go on at either end until none is
 * left. Ends that meet on one vertex mean a closed ring, and pairs that fit nowhere raise an
 * exception.
 */
#include <algorithm>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <optional>

namespace
{
    using namespace quarn;

    using Others = std::array< index_t, 2 >;

    /// The two vertices of a tetrahedron other than the edge's, in local
    /// order (NO_ID where missing).
    Others other_vertices( const PolyhedronVertices& vertices,
                           const std::array< index_t, 2 >& edge )
    {
        // With both edge vertices in the tetrahedron exactly two slots are filled: vertices {0, 1,
        // 2, 3} and edge {0, 2} give {1, 3}.
        Others others{ NO_ID, NO_ID };
        std::size_t count{ 0 };
        for ( const auto v : vertices )
        {
            // The count test keeps the write inside the two slots when an edge vertex is not in
            // the tetrahedron and more than two vertices pass.
            if ( v != edge[0] && v != edge[1] && count < 2 )
            {
                others[count++] = v;
            }
        }
        return others;
    }

    enum struct Side
    {
        front,
        back
    };

    /// Chain of ring vertices grown at both ends, inside a buffer large
    /// enough for every possible push.
    class Chain
    {
    public:
        // Both indices start at `capacity`, which leaves that many free slots before them and
        // capacity + 2 after. one_ring_vertices passes nb + 1 and pushes at most nb - 1 vertices
        // to the front and nb + 1 to the back, so pushes stay in the buffer without shifting
        // anything.
        explicit Chain( std::size_t capacity )
          : buffer_( 2 * capacity + 2, NO_ID )
          , begin_{ capacity }
          , end_{ capacity }
        {
        }

        void push( Side side, index_t vertex )
        {
            // The chain is the half-open range [begin_, end_): the front decrements before it
            // writes, the back writes before it increments.
            if ( side == Side::front )
            {
                buffer_[--begin_] = vertex;
            }
            else
            {
                buffer_[end_++] = vertex;
            }
        }

        // Needs a chain that holds at least one vertex.
        index_t end( Side side ) const
        {
            return side == Side::front ? buffer_[begin_] : buffer_[end_ - 1];
        }

        void pop_back() { end_--; }

        std::size_t size() const { return end_ - begin_; }

        // The target must already have size() entries, since std::copy does not grow it.
        void copy_to( absl::FixedArray< index_t >& vertices ) const
        {
            std::copy( buffer_.begin() +
                         static_cast< std::ptrdiff_t >( begin_ ),
                       buffer_.begin() + static_cast< std::ptrdiff_t >( end_ ),
                       vertices.begin() );
        }

    private:
        absl::FixedArray< index_t, 64 > buffer_;
        std::size_t begin_;
        std::size_t end_;
    };

    // When the pair touches both ends, its first vertex in local order decides: chain 4, 5, 2 with
    // {4, 2} gives the front.
    std::optional< Side > side_of( const Others& others, const Chain& chain )
    {
        for ( const auto v : others )
        {
            if ( v == chain.end( Side::back ) )
            {
                return Side::back;
            }
            if ( v == chain.end( Side::front ) )
            {
                return Side::front;
            }
        }
        return std::nullopt;
    }

    // The vertex of the pair that is not the end becomes the new end, so two consecutive chain
    // vertices come from one tetrahedron. With end 5, {5, 2} pushes 2, while {3, 4} returns false
    // and leaves the chain as it was.
    bool offer( const Others& others, Chain& chain, Side side )
    {
        const auto end = chain.end( side );
        if ( others[0] != end && others[1] != end )
        {
            return false;
        }
        auto appended = NO_ID;
        for ( const auto v : others )
        {
            if ( v != end )
            {
                appended = v;
            }
        }
        chain.push( side, appended );
        return true;
    }

    [[noreturn]] void throw_not_a_ring( const std::array< index_t, 2 >& edge )
    {
        throw KernovaException( "[one_ring_vertices] The tetrahedra given "
                                "around edge ",
                                edge[0],
                                " ",
                                edge[1],
                                " do not form a chain around it" );
    }

    Side other_side( Side side )
    {
        return side == Side::front ? Side::back : Side::front;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        OneRingVertices one_ring_vertices(
          const TetrahedralSolid< 3 >& solid,
          const std::array< index_t, 2 >& edge_vertices,
          const absl::InlinedVector< index_t, 10 >& polyhedra )
        {
            const auto nb = polyhedra.size();
            if ( nb == 0 )
            {
                return {};
            }
            // Handled apart because the walk below reads order[1], which a list of one does not
            // have.
            if ( nb == 1 )
            {
                const auto others = other_vertices(
                  solid.polyhedron_vertices( polyhedra[0] ), edge_vertices );
                OneRingVertices single{ false, 2 };
                std::copy(
                  others.begin(), others.end(), single.vertices.begin() );
                return single;
            }
            // Indexed like `polyhedra`: the pivot and the entries of `order` are positions in both
            // lists, not tetrahedron ids.
            absl::FixedArray< Others, 10 > others( nb );
            for ( std::size_t i = 0; i < nb; i++ )
            {
                others[i] = other_vertices(
                  solid.polyhedron_vertices( polyhedra[i] ), edge_vertices );
            }
            // Stays on the last position with a zero sign when all the tetrahedra are flat.
            auto pivot = nb - 1;
            auto pivot_sign = SIGN::zero;
            for ( std::size_t i = 0; i < nb; i++ )
            {
                const auto sign =
                  tetrahedron_volume_sign( solid.tetrahedron( polyhedra[i] ) );
                if ( sign != SIGN::zero )
                {
                    pivot = i;
                    pivot_sign = sign;
                    break;
                }
            }

            Chain chain{ nb + 1 };
            auto front = others[pivot][0];
            auto back = others[pivot][1];
            const auto edge_sign = tetrahedron_volume_sign(
              Tetrahedron{ solid.point( edge_vertices[0] ),
                           solid.point( edge_vertices[1] ),
                           solid.point( front ),
                           solid.point( back ) } );
            // Keeps the pair only if, read after the edge, it has the sign of the pivot. When
            // everything is flat edge_sign is zero too, so the pair is swapped and the direction
            // is merely a fixed choice.
            if ( ( pivot_sign == SIGN::positive &&
                   edge_sign != SIGN::positive ) ||
                 ( pivot_sign != SIGN::positive &&
                   edge_sign != SIGN::negative ) )
            {
                std::swap( front, back );
            }
            chain.push( Side::back, front );
            chain.push( Side::back, back );

            // The walk lists an open ring from its first tetrahedron one way,
            // then the other way: the pivot may sit anywhere in the chain.
            // Each step takes the first unused tetrahedron, in order from
            // the pivot, that extends the current side, else the other side.
            absl::FixedArray< std::size_t, 64 > order( nb );
            for ( std::size_t i = 0; i < nb; i++ )
            {
                // Rotates the list to start at the pivot: nb = 4 and pivot = 2 give 2, 3, 0, 1.
                order[i] = ( pivot + i ) % nb;
            }
            // The tetrahedron after the pivot chooses the side to grow first; if it touches
            // neither end, the others are asked from the last one backwards.
            auto side = side_of( others[order[1]], chain );
            for ( std::size_t i = nb - 1; !side && i > 1; i-- )
            {
                side = side_of( others[order[i]], chain );
            }
            if ( !side )
            {
                throw_not_a_ring( edge_vertices );
            }
            auto current = side.value();
            // Indexed by position in `order`, where 0 is the pivot, already in the chain.
            absl::FixedArray< bool, 64 > used( nb, false );
            used[0] = true;
            std::size_t first_unused{ 1 };
            const auto extend = [&]( Side extended )
            {
                // Starts again from the first unused position each time, because a pair refused
                // earlier may fit once the chain has grown. With pairs {3, 4}, {4, 5}, {2, 3} and
                // the second as pivot, {2, 3} is refused at front 4, {3, 4} pushes 3, then {2, 3}
                // pushes 2.
                for ( auto i = first_unused; i < nb; i++ )
                {
                    if ( !used[i] &&
                         offer( others[order[i]], chain, extended ) )
                    {
                        used[i] = true;
                        while ( first_unused < nb && used[first_unused] )
                        {
                            first_unused++;
                        }
                        return true;
                    }
                }
                return false;
            };
            // Each turn uses up one tetrahedron or throws, so the loop ends.
            while ( first_unused < nb )
            {
                if ( extend( current ) )
                {
                    continue;
                }
                current = other_side( current );
                if ( !extend( current ) )
                {
                    throw_not_a_ring( edge_vertices );
                }
            }

            // The chain now has nb + 1 vertices. Four tetrahedra around an inner edge give 2, 3,
            // 4, 5, 2, and dropping the last leaves the four distinct ones.
            const auto closed =
              chain.end( Side::front ) == chain.end( Side::back );
            if ( closed )
            {
                chain.pop_back();
            }
            OneRingVertices ring{ closed, chain.size() };
            chain.copy_to( ring.vertices );
            return ring;
        }

        absl::InlinedVector< index_t, 10 > unordered_one_ring_vertices(
          const TetrahedralSolid< 3 >& solid,
          const std::array< index_t, 2 >& edge_vertices,
          const absl::InlinedVector< index_t, 10 >& polyhedra )
        {
            absl::InlinedVector< index_t, 10 > result;
            for ( const auto polyhedron : polyhedra )
            {
                for ( const auto v : solid.polyhedron_vertices( polyhedron ) )
                {
                    // The linear search keeps the order of first appearance, which a sorted set
                    // would lose.
                    if ( v == edge_vertices[0] || v == edge_vertices[1] ||
                         std::find( result.begin(), result.end(), v ) !=
                           result.end() )
                    {
                        continue;
                    }
                    result.push_back( v );
                }
            }
            return result;
        }

        void rotate_one_ring_from_apex( absl::FixedArray< index_t >& ring,
                                        index_t apex )
        {
            const auto it = std::find( ring.begin(), ring.end(), apex );
            if ( it != ring.end() )
            {
                // Cyclic order is kept, which suits a closed ring; in an open one the two ends
                // would become neighbours.
                std::rotate( ring.begin(), it, ring.end() );
            }
        }

        std::vector< index_t > intersect_one_ring_vertices(
          const SolidMesh< 3 >& mesh,
          index_t a,
          index_t b )
        {
            const auto around_a = mesh.vertices_around_vertex( a );
            std::vector< index_t > result;
            result.reserve( around_a.size() );
            for ( const auto w : mesh.vertices_around_vertex( b ) )
            {
                if ( std::find( around_a.begin(), around_a.end(), w ) !=
                     around_a.end() )
                {
                    result.push_back( w );
                }
            }
            return result;
        }
    } // namespace internal
} // namespace quarn
