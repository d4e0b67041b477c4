/*
 * Keeps, for polygon edges, whether they are off the path and which edges they come from. A single
 * origin sits in the record itself, while longer lists sit in more_origins_ under the same key.
 * merge passes the record of an old edge on to another edge, which can build chains of origins;
 * resolve_origins then replaces each chain by the edges at its end.
 */
#include <algorithm>
#include <array>
#include <common/cutter/detail/cut_edge_records.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <utility>

namespace quarn::detail
{
    void CutEdgeRecords::throw_no_record( const PolygonEdge& edge )
    {
        throw KernovaException( "[cut_along_path] Polygon edge ",
                                edge.polygon_id,
                                " ",
                                static_cast< int >( edge.edge_id ),
                                " has no record" );
    }

    void CutEdgeRecords::set_origins( const PolygonEdge& edge,
                                      const Origins& origins )
    {
        auto& found = record( edge );
        if ( origins.size() > 1 )
        {
            // 2 stands for "two or more": three origins also store 2, and the full list is in
            // more_origins_.
            found.nb_origins = 2;
            more_origins_.insert_or_assign( key( edge ), origins );
            return;
        }
        // Drops the list when the count falls to one or none, so that no outdated list stays
        // behind for this edge.
        if ( found.nb_origins > 1 )
        {
            more_origins_.erase( key( edge ) );
        }
        found.nb_origins = static_cast< std::uint8_t >( origins.size() );
        // With no origin the polygon and edge fields keep their old values; the count of 0 says to
        // ignore them.
        if ( !origins.empty() )
        {
            found.polygon = origins.front().polygon_id;
            found.edge_id = origins.front().edge_id;
        }
    }

    void CutEdgeRecords::merge( const PolygonEdge& edge,
                                const PolygonEdge& old )
    {
        const auto* found = records_.find( key( old ) );
        if ( found == nullptr )
        {
            return;
        }
        // Copied, because the insertion below may move the stored records and leave the pointer
        // dangling.
        const auto old_record = *found;
        const auto old_origins = origins( old, old_record );
        const auto [merged_record, inserted] =
          records_.try_emplace( key( edge ), old_record );
        if ( inserted )
        {
            // The copied record only says that there are several origins. The list itself is
            // stored under the old key, so it is stored again under the new one.
            if ( old_record.nb_origins > 1 )
            {
                more_origins_.insert_or_assign( key( edge ), old_origins );
            }
            return;
        }
        // The merged edge is off the path only if both edges were.
        if ( !old_record.off_path )
        {
            merged_record->off_path = false;
        }
        auto merged = origins( edge, *merged_record );
        const auto size = merged.size();
        for ( const auto& origin : old_origins )
        {
            // Keeps the origins already there first and adds the missing ones: { a, b } merged
            // with { b, c } gives { a, b, c }.
            if ( std::find( merged.begin(), merged.end(), origin ) ==
                 merged.end() )
            {
                merged.push_back( origin );
            }
        }
        if ( merged.size() != size )
        {
            set_origins( edge, merged );
        }
    }

    void CutEdgeRecords::resolve_origins()
    {
        // Changes existing records in place and adds none during the walk. A chain visited later
        // may pass through records that are already resolved.
        records_.for_each(
          [this]( std::uint64_t edge_key, const Record& record )
          {
              if ( record.nb_origins == 0 )
              {
                  return;
              }
              const auto edge = CutEdgeRecords::edge( edge_key );
              if ( record.nb_origins == 1 )
              {
                  const PolygonEdge origin{ record.polygon, record.edge_id };
                  // A default edge stands for "no origin". this-> is needed because the lambda's
                  // parameter hides the method record.
                  if ( origin == PolygonEdge{} )
                  {
                      this->record( edge ).nb_origins = 0;
                      return;
                  }
                  // An edge that is its own origin is already the end of its chain.
                  if ( origin == edge )
                  {
                      return;
                  }
                  const auto* origin_record = records_.find( key( origin ) );
                  // An origin without a record is final. Otherwise the short walk is tried, and
                  // only when it gives up does resolve_chain run.
                  if ( origin_record == nullptr ||
                       resolve_single_chain( edge, origin, *origin_record ) )
                  {
                      return;
                  }
              }
              resolve_chain( edge );
          } );
    }

    // Follows one origin at a time without building lists. With a from b, b from c and no record
    // for c, a ends up with origin c. Returns false before writing anything, so resolve_chain
    // starts from the unchanged record.
    bool CutEdgeRecords::resolve_single_chain( const PolygonEdge& edge,
                                               PolygonEdge origin,
                                               const Record& origin_record )
    {
        // The origins met, as resolve_chain lists them; a longer chain
        // goes to resolve_chain.
        std::array< PolygonEdge, 8 > met;
        std::size_t nb_met{ 0 };
        auto off_path = record( edge ).off_path;
        std::optional< PolygonEdge > resolved;
        const auto* current = &origin_record;
        while ( true )
        {
            // Tested before storing, so the array is not overrun: a ninth origin that has a record
            // makes the walk give up.
            if ( current->nb_origins > 1 || nb_met == met.size() )
            {
                return false;
            }
            met[nb_met++] = origin;
            off_path = off_path && current->off_path;
            // An origin that itself has none ends the chain without a result, and the edge is left
            // with no origin.
            if ( current->nb_origins == 0 )
            {
                break;
            }
            const PolygonEdge next{ current->polygon, current->edge_id };
            // Has to precede the search in met: origin is already listed there, so an edge that is
            // its own origin would be taken for a cycle.
            if ( next == origin )
            {
                resolved = origin;
                break;
            }
            // A default edge or a cycle ends the walk without a result: from b to c and back to b
            // gives no origin.
            if ( next == PolygonEdge{} ||
                 std::find( met.begin(), met.begin() + nb_met, next ) !=
                   met.begin() + nb_met )
            {
                break;
            }
            origin = next;
            current = records_.find( key( origin ) );
            if ( current == nullptr )
            {
                resolved = origin;
                break;
            }
        }
        auto& found = record( edge );
        found.nb_origins = resolved ? 1 : 0;
        if ( resolved )
        {
            found.polygon = resolved->polygon_id;
            found.edge_id = resolved->edge_id;
        }
        // Written even when nothing was resolved: one recorded origin on the path puts the edge on
        // it too.
        found.off_path = off_path;
        return true;
    }

    // The general walk, for origins that branch or chains too long for the array. It reaches every
    // origin through a stack and gathers all the ends it finds, each once.
    void CutEdgeRecords::resolve_chain( const PolygonEdge& edge )
    {
        absl::InlinedVector< PolygonEdge, 8 > pending;
        absl::InlinedVector< PolygonEdge, 8 > met;
        const auto contains = []( const auto& list, const PolygonEdge& value )
        { return std::find( list.begin(), list.end(), value ) != list.end(); };
        for ( const auto& origin : origins( edge ) )
        {
            if ( origin != PolygonEdge{} )
            {
                pending.push_back( origin );
            }
        }
        auto off_path = record( edge ).off_path;
        Origins resolved;
        const auto resolve = [&resolved, &contains]( const PolygonEdge& origin )
        {
            if ( !contains( resolved, origin ) )
            {
                resolved.push_back( origin );
            }
        };
        while ( !pending.empty() )
        {
            const auto origin = pending.back();
            pending.pop_back();
            // An origin can be reached by several branches or through a cycle; handling it once
            // makes the loop end.
            if ( contains( met, origin ) )
            {
                continue;
            }
            met.push_back( origin );
            const auto* origin_record = records_.find( key( origin ) );
            if ( origin_record == nullptr )
            {
                resolve( origin );
                continue;
            }
            off_path = off_path && origin_record->off_path;
            for ( const auto& next : origins( origin, *origin_record ) )
            {
                // An origin that names itself is an end of the chain, but its other origins are
                // still followed.
                if ( next == origin )
                {
                    resolve( origin );
                }
                else if ( next != PolygonEdge{} )
                {
                    pending.push_back( next );
                }
            }
        }
        // Written only after the walk, since a cycle can lead back to this edge and read its
        // record. If no end was found, the edge is left with no origin.
        set_origins( edge, resolved );
        record( edge ).off_path = off_path;
    }
} // namespace quarn::detail
