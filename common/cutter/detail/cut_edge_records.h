#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <cstdint>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>

namespace quarn::detail
{
    /// The polygon edges a surface cut touched: for each, the edges it came
    /// from (its origins) and whether it lies off the cut. A record holds
    /// one origin inline, in 8 bytes with its flags; the rare longer lists
    /// live in a second map.
    class CutEdgeRecords
    {
    public:
        using Origins = absl::InlinedVector< PolygonEdge, 2 >;

        void reserve( std::size_t nb_records )
        {
            records_.reserve( nb_records );
        }

        bool contains( const PolygonEdge& edge ) const
        {
            return records_.contains( edge );
        }

        /// A record of one origin, unless the edge has one.
        void add( const PolygonEdge& edge,
                  const PolygonEdge& origin,
                  bool off_path )
        {
            records_.try_emplace( edge, Record{ origin, off_path } );
        }

        /// Lowers the edge onto the cut; a new record has the edge itself
        /// as origin.
        void put_on_path( const PolygonEdge& edge )
        {
            const auto [record, inserted] =
              records_.try_emplace( edge, Record{ edge, false } );
            record->second.off_path = false;
        }

        /// Nothing when the edge has no record.
        void set_off_path( const PolygonEdge& edge, bool off_path )
        {
            if ( const auto found = records_.find( edge );
                 found != records_.end() )
            {
                found->second.off_path = off_path;
            }
        }

        /// Empty when the edge has no record.
        std::optional< bool > off_path( const PolygonEdge& edge ) const
        {
            const auto found = records_.find( edge );
            if ( found == records_.end() )
            {
                return std::nullopt;
            }
            return found->second.off_path;
        }

        /// The edge must have a record.
        Origins origins( const PolygonEdge& edge ) const
        {
            return origins( edge, records_.at( edge ) );
        }

        void set_origins( const PolygonEdge& edge, const Origins& origins );

        /// The edge takes over the record of `old`: a copy when it has none,
        /// otherwise the origins it lacks and off the cut only when both
        /// are. Nothing when `old` has no record.
        void merge( const PolygonEdge& edge, const PolygonEdge& old );

        void erase( const PolygonEdge& edge )
        {
            if ( records_.erase( edge ) != 0 )
            {
                more_origins_.erase( edge );
            }
        }

        /// visit( edge ) for every record; the visit may change records but
        /// add or erase none.
        template< typename Visit >
        void for_each_edge( const Visit& visit ) const
        {
            for ( const auto& entry : records_ )
            {
                visit( entry.first );
            }
        }

    private:
        /// The first origin split into its parts, so that the record packs
        /// in 8 bytes. nb_origins above 1 sends to the second map.
        struct Record
        {
            Record( const PolygonEdge& origin, bool off )
              : polygon( origin.polygon_id )
              , edge_id( origin.edge_id )
              , nb_origins( 1 )
              , off_path( off )
            {
            }

            index_t polygon;
            local_index_t edge_id;
            std::uint8_t nb_origins;
            bool off_path;
        };

        Origins origins( const PolygonEdge& edge, const Record& record ) const
        {
            if ( record.nb_origins > 1 )
            {
                return more_origins_.at( edge );
            }
            if ( record.nb_origins == 0 )
            {
                return {};
            }
            return { PolygonEdge{ record.polygon, record.edge_id } };
        }

    private:
        absl::flat_hash_map< PolygonEdge, Record > records_;
        absl::flat_hash_map< PolygonEdge, Origins > more_origins_;
    };
} // namespace quarn::detail
