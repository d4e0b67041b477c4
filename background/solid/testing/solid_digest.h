/*
 * solid_digest walks a solid in index order and feeds each value to one Digest, whose state
 * depends on all values so far and on their order. Renumbering, a reordered record list or a
 * coordinate changed in its last bit therefore leads to another digest, apart from rare
 * collisions. model_digest adds up the digests of the blocks' solids, and label turns a digest
 * into text for output.
 */
#pragma once

// Digests of background solids and models, to show that a change leaves the
// result of an edit sequence the same, index for index.

#include <absl/container/flat_hash_map.h>
#include <background/brep/background_brep.h>
#include <background/solid/background_solid.h>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <string>

namespace quarn::test::digest
{
    /// Order-dependent 64-bit digest of a stream of values. Identifiers are
    /// digested by their order of first appearance (they differ per run).
    class Digest
    {
    public:
        // Unsigned arithmetic wraps modulo 2^64. Each step can be undone for a known state, the
        // multiplier being odd, so two different values added to the same state always lead to
        // different states. Changing any step changes every digest recorded before.
        void add( std::uint64_t value )
        {
            value_ ^= value + 0x9e3779b97f4a7c15ULL + ( value_ << 6 ) +
                      ( value_ >> 2 );
            value_ *= 0xff51afd7ed558ccdULL;
            value_ ^= value_ >> 32;
        }

        // Takes the bits as they are, without tolerance: 0.0 and -0.0 digest differently.
        void add( double value )
        {
            add( std::bit_cast< std::uint64_t >( value ) );
        }

        // Identifiers A, B, A are digested as 0, 1, 0, so two runs with different identifiers but
        // the same pattern agree.
        void add( const uuid& id )
        {
            // The size is read before the insertion, so a new identifier gets the next free
            // number; a known one keeps the number it has.
            const auto [found, inserted] =
              identifiers_.try_emplace( id, identifiers_.size() );
            add( std::uint64_t{ found->second } );
        }

        std::uint64_t value() const { return value_; }

    private:
        std::uint64_t value_{ 0x84222325cbf29ce4ULL };
        // One table for the whole digest: component, mesh and block identifiers share a single
        // numbering.
        absl::flat_hash_map< uuid, std::size_t > identifiers_;
    };

    // Gives a vertex record the same two accessors as ElementHandle, so that add_wrapped can treat
    // all record types alike. It holds a reference and must not outlive the record.
    struct VertexHandle
    {
        const MeshVertex& handle;
        const uuid& component_or_mesh() const { return handle.component_id; }
        index_t element() const { return handle.vertex; }
    };

    template< typename Handle >
    struct ElementHandle
    {
        const Handle& handle;
        const uuid& component_or_mesh() const { return handle.mesh_id; }
        index_t element() const { return handle.element_id; }
    };

    template< typename Wrapper, typename Handle >
    void add_wrapped( Digest& digest, const std::vector< Handle >& handles )
    {
        // The length goes first to mark where a list ends: without it, the lists { a }, { b, c }
        // and { a, b }, { c } would digest the same.
        digest.add( std::uint64_t{ handles.size() } );
        for ( const auto& handle : handles )
        {
            const Wrapper wrapped{ handle };
            digest.add( wrapped.component_or_mesh() );
            digest.add( std::uint64_t{ wrapped.element() } );
        }
    }

    /// Points, tetrahedra, adjacencies, edge and facet indexes (entries
    /// and uses) and macro records, in index order.
    inline std::uint64_t solid_digest( const internal::BackgroundSolid& solid )
    {
        Digest digest;
        // The explicit type picks the integer overload of add; a flag or a narrower integer would
        // match the integer and the double overloads equally well.
        digest.add( std::uint64_t{ solid.nb_vertices() } );
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                digest.add( solid.point( v ).value( c ) );
            }
            add_wrapped< VertexHandle >( digest, solid.component_vertices( v ) );
            add_wrapped< ElementHandle< MeshEdge > >(
              digest, solid.incident_component_edges( v ) );
            add_wrapped< ElementHandle< MeshPolygon > >(
              digest, solid.incident_component_facets( v ) );
        }
        digest.add( std::uint64_t{ solid.nb_polyhedra() } );
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( const local_index_t l : { 0, 1, 2, 3 } )
            {
                digest.add( std::uint64_t{ solid.polyhedron_vertex( { t, l } ) } );
                // A facet without neighbour is digested as NO_ID, so gaining or losing an
                // adjacency shows up.
                digest.add( std::uint64_t{
                  solid.polyhedron_adjacent( { t, l } ).value_or( NO_ID ) } );
            }
            const auto& blocks = solid.component_blocks( t );
            digest.add( std::uint64_t{ blocks.size() } );
            for ( const auto& block : blocks )
            {
                digest.add( block );
            }
        }
        const auto& edges = solid.edges();
        digest.add( std::uint64_t{ edges.nb_edges() } );
        // Visits each entry of the index, isolated ones included, so leftover entries count as
        // part of the result.
        for ( index_t e = 0; e < edges.nb_edges(); e++ )
        {
            for ( const auto vertex : edges.edge_vertices( e ) )
            {
                digest.add( std::uint64_t{ vertex } );
            }
            digest.add( std::uint64_t{ edges.is_edge_isolated( e ) } );
            add_wrapped< ElementHandle< MeshEdge > >(
              digest, solid.component_edges( e ) );
        }
        const auto& facets = solid.facets();
        digest.add( std::uint64_t{ facets.nb_facets() } );
        for ( index_t f = 0; f < facets.nb_facets(); f++ )
        {
            for ( const auto vertex : facets.facet_vertices( f ) )
            {
                digest.add( std::uint64_t{ vertex } );
            }
            digest.add( std::uint64_t{ facets.is_facet_isolated( f ) } );
            add_wrapped< ElementHandle< MeshPolygon > >(
              digest, solid.component_facets( f ) );
        }
        return digest.value();
    }

    /// The blocks' solid digests, whatever the order of the blocks.
    inline std::uint64_t model_digest( const internal::BackgroundBRep& model )
    {
        // Addition does not depend on order and wraps modulo 2^64. Two equal blocks still count,
        // whereas with exclusive or they would cancel out. Each solid starts its own identifier
        // numbering, and a model without blocks gives 0.
        std::uint64_t sum{ 0 };
        for ( const auto& block : model.blocks() )
        {
            sum += solid_digest( model.background_solid( block ) );
        }
        return sum;
    }

    /// "digest=<16 hexadecimal digits>".
    inline std::string label( std::uint64_t value )
    {
        // Holds the 7 characters of "digest=", 16 digits and the closing zero. Small values are
        // padded: 255 ends in 00000000000000ff.
        char text[40];
        std::snprintf( text,
                       sizeof( text ),
                       "digest=%016llx",
                       static_cast< unsigned long long >( value ) );
        return text;
    }
} // namespace quarn::test::digest
