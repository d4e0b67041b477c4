#pragma once

#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/cutter/detail/cut_table.h>
#include <cstdint>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>
#include <utility>

namespace quarn::detail
{
    /// The polygon edges a surface cut touched: for each, the edges it came
    /// from (its origins) and whether it lies off the cut. A record holds
    /// one origin inline, in 8 bytes with its flags; the rare longer lists
    /// live in a second table. Edges of the polygons the cut creates (from
    /// `first_new_polygon` on) are kept in slots by polygon.
    class CutEdgeRecords
    {
    public:
        using Origins = absl::InlinedVector< PolygonEdge, 2 >;

        explicit CutEdgeRecords( index_t first_new_polygon )
          : records_( key( PolygonEdge{ first_new_polygon, 0 } ) )
          , more_origins_( key( PolygonEdge{ first_new_polygon, 0 } ) )
        {
        }

        void reserve( std::size_t nb_records )
        {
            records_.reserve( nb_records );
        }

        /// No record, edges of polygons from `first_new_polygon` on kept in
        /// slots, the room taken so far kept.
        void reset( index_t first_new_polygon )
        {
            records_.reset( key( PolygonEdge{ first_new_polygon, 0 } ) );
            more_origins_.reset( key( PolygonEdge{ first_new_polygon, 0 } ) );
        }

        std::size_t size() const { return records_.size(); }

        bool contains( const PolygonEdge& edge ) const
        {
            return records_.find( key( edge ) ) != nullptr;
        }

        /// A record of one origin, unless the edge has one.
        void add( const PolygonEdge& edge,
                  const PolygonEdge& origin,
                  bool off_path )
        {
            records_.try_emplace( key( edge ), Record{ origin, off_path } );
        }

        /// Lowers the edge onto the cut; a new record has the edge itself
        /// as origin.
        void put_on_path( const PolygonEdge& edge )
        {
            records_.try_emplace( key( edge ), Record{ edge, false } )
              .first->off_path = false;
        }

        /// Nothing when the edge has no record.
        void set_off_path( const PolygonEdge& edge, bool off_path )
        {
            if ( auto* record = records_.find( key( edge ) ) )
            {
                record->off_path = off_path;
            }
        }

        /// The edge must have a record.
        Origins origins( const PolygonEdge& edge ) const
        {
            return origins( edge, record( edge ) );
        }

        void set_origins( const PolygonEdge& edge, const Origins& origins );

        /// Follows the origins of every record back to edges that have no
        /// record or are their own origin (the no-element edge is no
        /// origin); a record reached on the cut puts the resolved one on
        /// the cut too.
        void resolve_origins();

        /// The edge takes over the record of `old`: a copy when it has none,
        /// otherwise the origins it lacks and off the cut only when both
        /// are. Nothing when `old` has no record.
        void merge( const PolygonEdge& edge, const PolygonEdge& old );

        void erase( const PolygonEdge& edge )
        {
            if ( records_.erase( key( edge ) ) )
            {
                more_origins_.erase( key( edge ) );
            }
        }

        /// The first origin split into its parts, so that the record packs
        /// in 8 bytes. nb_origins above 1 sends to the second table.
        struct Record
        {
            Record() = default;

            Record( const PolygonEdge& origin, bool off )
              : polygon( origin.polygon_id )
              , edge_id( origin.edge_id )
              , nb_origins( 1 )
              , off_path( off )
            {
            }

            index_t polygon{ NO_ID };
            local_index_t edge_id{ 0 };
            std::uint8_t nb_origins{ 0 };
            bool off_path{ false };
        };

        /// visit( edge, record ) for every record, the edges of older
        /// polygons in the order they were recorded, then the others by
        /// polygon and edge; the visit may change records but add or erase
        /// none.
        template< typename Visit >
        void for_each_record( const Visit& visit ) const
        {
            records_.for_each(
              [&visit]( std::uint64_t edge_key, const Record& record )
              { visit( edge( edge_key ), record ); } );
        }

        /// Appends the origins of the edge of the record to `out` (origins
        /// with no list built).
        template< typename Container >
        void append_origins( const PolygonEdge& edge,
                             const Record& record,
                             Container& out ) const
        {
            if ( record.nb_origins > 1 )
            {
                const auto& more = *more_origins_.find( key( edge ) );
                out.insert( out.end(), more.begin(), more.end() );
            }
            else if ( record.nb_origins == 1 )
            {
                out.push_back( PolygonEdge{ record.polygon, record.edge_id } );
            }
        }

        /// Whether `accepts( origin )` holds for one of the origins of the
        /// edge of the record.
        template< typename Predicate >
        bool any_origin( const PolygonEdge& edge,
                         const Record& record,
                         const Predicate& accepts ) const
        {
            if ( record.nb_origins > 1 )
            {
                const auto& more = *more_origins_.find( key( edge ) );
                return std::any_of( more.begin(), more.end(), accepts );
            }
            return record.nb_origins == 1 &&
                   accepts( PolygonEdge{ record.polygon, record.edge_id } );
        }

    private:
        static std::uint64_t key( const PolygonEdge& edge )
        {
            return std::uint64_t{ edge.polygon_id } * 3 + edge.edge_id;
        }

        static PolygonEdge edge( std::uint64_t edge_key )
        {
            return { static_cast< index_t >( edge_key / 3 ),
                     static_cast< local_index_t >( edge_key % 3 ) };
        }

        /// The edge must have a record (inline: about a hundred lookups a
        /// cut).
        Record& record( const PolygonEdge& edge )
        {
            return const_cast< Record& >( std::as_const( *this ).record( edge ) );
        }
        const Record& record( const PolygonEdge& edge ) const
        {
            const auto* found = records_.find( key( edge ) );
            if ( found == nullptr )
            {
                throw_no_record( edge );
            }
            return *found;
        }
        [[noreturn]] static void throw_no_record( const PolygonEdge& edge );

        Origins origins( const PolygonEdge& edge, const Record& record ) const
        {
            Origins result;
            append_origins( edge, record, result );
            return result;
        }

        /// The resolution of a record whose origins lead to other records.
        void resolve_chain( const PolygonEdge& edge );

        /// resolve_chain of an edge whose single origin has a record, when
        /// the chain from it is one of single origins (no list built);
        /// false, nothing changed, otherwise.
        bool resolve_single_chain( const PolygonEdge& edge,
                                   PolygonEdge origin,
                                   const Record& origin_record );

    private:
        CutTable< Record > records_;
        CutTable< Origins > more_origins_;
    };
} // namespace quarn::detail
