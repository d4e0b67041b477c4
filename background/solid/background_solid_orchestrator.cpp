#include <absl/algorithm/container.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <background/solid/background_solid.h>
#include <background/common/detail/internal_distance_dispatch.h>
#include <background/common/detail/paged_records.h>
#include <background/solid/background_solid_orchestrator.h>
#include <kernova/basic/storage_growth.h>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolidOrchestrator::Impl
        {
        public:
            explicit Impl( BackgroundSolidConstraintModifier& modifier )
              : modifier_( modifier )
            {
            }

            BackgroundSolidConstraintModifier& modifier() const
            {
                return modifier_;
            }

        private:
            BackgroundSolidConstraintModifier& modifier_;
        };

        BackgroundSolidOrchestrator::BackgroundSolidOrchestrator(
          BackgroundSolidConstraintModifier& modifier )
          : BackgroundOrchestrator< BackgroundSolid, index_t >(
              modifier.solid() )
          , impl_{ std::make_unique< Impl >( modifier ) }
        {
        }

        BackgroundSolidOrchestrator::~BackgroundSolidOrchestrator() = default;

        const BackgroundSolidConstraintModifier&
        BackgroundSolidOrchestrator::constraint_modifier() const
        {
            return impl_->modifier();
        }

        BackgroundSolidConstraintModifier&
        BackgroundSolidOrchestrator::constraint_modifier()
        {
            return impl_->modifier();
        }

        bool BackgroundSolidOrchestrator::skip_element(
          const ElementStamp& element )
        {
            return detail::InternalDistanceDispatch::skip( *this, element );
        }

        bool BackgroundSolidOrchestrator::is_element_active(
          index_t tetrahedron ) const
        {
            return modifier().is_tetrahedron_active( tetrahedron );
        }

        std::vector< index_t > BackgroundSolidOrchestrator::collapse_edge(
          const PolyhedronFacetEdge& edge,
          const BackgroundSolidConstraintModifier::OrientedEdgeVertices&
            vertices )
        {
            return constraint_modifier().collapse_edge( edge, vertices ).tetrahedra;
        }

        std::vector< index_t > BackgroundSolidOrchestrator::swap_edge(
          const PolyhedronFacetEdge& edge, index_t apex )
        {
            auto tetrahedra = constraint_modifier().swap_edge( edge, apex );
            if ( retry_pass() )
            {
                constraint_modifier().constraints().forbidden_edges.add(
                  mesh().polyhedron_facet_edge_vertices( edge ) );
            }
            return tetrahedra;
        }

        std::vector< index_t > BackgroundSolidOrchestrator::swap_facet(
          const PolyhedronFacet& facet )
        {
            const auto tetrahedra = constraint_modifier().swap_facet( facet );
            if ( retry_pass() )
            {
                constraint_modifier().constraints().forbidden_facets.add(
                  mesh().polyhedron_facet_vertices( facet ) );
            }
            return { tetrahedra.begin(), tetrahedra.end() };
        }

        std::vector< index_t > BackgroundSolidOrchestrator::split_collapse_edge(
          const PolyhedronFacetEdge& edge, index_t vertex )
        {
            auto tetrahedra =
              constraint_modifier().split_collapse_edge( edge, vertex ).tetrahedra;
            if ( retry_pass() )
            {
                constraint_modifier().constraints().forbidden_edges.add(
                  mesh().polyhedron_facet_edge_vertices( edge ) );
            }
            return tetrahedra;
        }

        std::vector< index_t >
        BackgroundSolidOrchestrator::split_collapse_facet(
          const PolyhedronFacet& facet, index_t vertex )
        {
            auto tetrahedra =
              constraint_modifier().split_collapse_facet( facet, vertex ).tetrahedra;
            if ( retry_pass() )
            {
                constraint_modifier().constraints().forbidden_facets.add(
                  mesh().polyhedron_facet_vertices( facet ) );
            }
            return tetrahedra;
        }

        std::vector< index_t > BackgroundSolidOrchestrator::split_split_collapse(
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second,
          const Point< 3 >& point )
        {
            return constraint_modifier()
              .split_split_collapse( first, second, point )
              .tetrahedra;
        }

        std::vector< index_t >
        BackgroundSolidOrchestrator::remove_triple_adjacency(
          const PolyhedronVertex& vertex )
        {
            return constraint_modifier().remove_triple_adjacency( vertex ).tetrahedra;
        }

        std::vector< index_t >
        BackgroundSolidOrchestrator::remove_double_adjacency(
          const PolyhedronFacetEdge& edge )
        {
            return constraint_modifier().remove_double_adjacency( edge ).tetrahedra;
        }

        class BackgroundSolidInternalDistanceOptimizer::Impl
        {
        public:
            Impl()
            {
                // Room for the few hundred tetrahedra of one local
                // optimisation, which would otherwise grow step by step.
                visits.reserve( 256 );
                signatures.reserve( 256 );
            }

            /// The corners of the tetrahedron in lexicographic order: the
            /// same for every tetrahedron of that shape and place, whatever
            /// its index and vertex order.
            static std::array< double, 12 > geometry_key(
              const TetrahedralSolid< 3 >& solid, index_t tetrahedron )
            {
                std::array< std::array< double, 3 >, 4 > corners;
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    const auto& point =
                      solid.point( solid.polyhedron_vertex( { tetrahedron, v } ) );
                    corners[v] = { point.value( 0 ), point.value( 1 ),
                                   point.value( 2 ) };
                }
                std::sort( corners.begin(), corners.end() );
                std::array< double, 12 > key;
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    std::copy( corners[v].begin(), corners[v].end(),
                               key.begin() + 3 * v );
                }
                return key;
            }

            /// What the internal distances of a tetrahedron depend on: its
            /// vertices in order, their points and its adjacent tetrahedra.
            struct Signature
            {
                std::array< index_t, 4 > vertices;
                std::array< index_t, 4 > adjacents;
                std::array< double, 12 > coordinates;
            };

            static Signature signature( const TetrahedralSolid< 3 >& solid,
                                        index_t tetrahedron )
            {
                Signature result;
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    const auto vertex =
                      solid.polyhedron_vertex( { tetrahedron, v } );
                    result.vertices[v] = vertex;
                    result.adjacents[v] =
                      solid.polyhedron_adjacent( { tetrahedron, v } )
                        .value_or( NO_ID );
                    const auto& point = solid.point( vertex );
                    for ( const local_index_t c : { 0, 1, 2 } )
                    {
                        result.coordinates[3 * v + c] = point.value( c );
                    }
                }
                return result;
            }

            /// signature( solid, tetrahedron ) == stored, read as far as
            /// the first difference.
            static bool has_signature( const TetrahedralSolid< 3 >& solid,
                                       index_t tetrahedron,
                                       const Signature& stored )
            {
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    if ( solid.polyhedron_vertex( { tetrahedron, v } ) !=
                           stored.vertices[v] ||
                         solid.polyhedron_adjacent( { tetrahedron, v } )
                             .value_or( NO_ID ) != stored.adjacents[v] )
                    {
                        return false;
                    }
                }
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    const auto& point = solid.point( stored.vertices[v] );
                    for ( const local_index_t c : { 0, 1, 2 } )
                    {
                        if ( !( point.value( c ) ==
                                stored.coordinates[3 * v + c] ) )
                        {
                            return false;
                        }
                    }
                }
                return true;
            }

            /// Signatures in chunks of CHUNK_SIZE: the first grows as a
            /// vector, each later one is reserved whole (large enough for
            /// huge pages where the system has them), so that adding moves
            /// at most the first chunk and faults few pages. The first
            /// chunk's storage is handed on to the next Signatures made on
            /// the thread (optimisers run one after another by the
            /// thousand): it is grown and faulted in once, not per run.
            class Signatures
            {
            public:
                Signatures() = default;
                Signatures( const Signatures& ) = delete;
                Signatures& operator=( const Signatures& ) = delete;

                ~Signatures()
                {
                    if ( chunks_.empty() )
                    {
                        return;
                    }
                    auto& first = chunks_.front();
                    auto& kept = spare();
                    if ( first.capacity() > kept.capacity() )
                    {
                        first.clear();
                        kept.swap( first );
                    }
                }

                /// Room for `count` signatures in the first chunk, before
                /// any is added.
                void reserve( index_t count )
                {
                    if ( chunks_.empty() )
                    {
                        auto& first = chunks_.emplace_back();
                        first.swap( spare() );
                        first.reserve( std::min( count, CHUNK_SIZE ) );
                    }
                }

                index_t add( const Signature& signature )
                {
                    if ( chunks_.empty() ||
                         chunks_.back().size() == CHUNK_SIZE )
                    {
                        chunks_.emplace_back();
                        if ( chunks_.size() > 1 )
                        {
                            quarn::detail::reserve_storage( chunks_.back(),
                                                            CHUNK_SIZE );
                        }
                    }
                    chunks_.back().push_back( signature );
                    return size_++;
                }

                Signature& operator[]( index_t id )
                {
                    return chunks_[id / CHUNK_SIZE][id % CHUNK_SIZE];
                }

                const Signature& operator[]( index_t id ) const
                {
                    return chunks_[id / CHUNK_SIZE][id % CHUNK_SIZE];
                }

            private:
                /// The storage kept between runs on this thread (empty).
                static std::vector< Signature >& spare()
                {
                    thread_local std::vector< Signature > kept;
                    return kept;
                }

                /// 4 MiB of signatures.
                static constexpr index_t CHUNK_SIZE{ 32768 };

                std::vector< std::vector< Signature > > chunks_;
                index_t size_{ 0 };
            };

            enum struct VISIT_STATE
            {
                unvisited,
                changed,
                unchanged
            };

            /// Whether the tetrahedron was visited, and if so whether it is
            /// as it was then. Within one `round` (the solid unchanged), the
            /// answer is read once per tetrahedron and kept.
            VISIT_STATE visit_state( const TetrahedralSolid< 3 >& solid,
                                     index_t tetrahedron,
                                     std::uint64_t round )
            {
                auto* visit = visits.find( tetrahedron );
                if ( !visit )
                {
                    return VISIT_STATE::unvisited;
                }
                if ( visit->round != round )
                {
                    visit->round = round;
                    visit->unchanged = has_signature(
                      solid, tetrahedron, signatures[visit->signature] );
                }
                return visit->unchanged ? VISIT_STATE::unchanged
                                        : VISIT_STATE::changed;
            }

            /// Whether the tetrahedron has no internal distance; they are
            /// measured again only when it changed since its last visit,
            /// and kept in `lists` where there are any.
            template< typename Measure >
            bool measure_distances( const TetrahedralSolid< 3 >& solid,
                                    index_t tetrahedron,
                                    const Measure& measure )
            {
                const auto [visit, made] = visits.find_or_make( tetrahedron );
                if ( !made && has_signature( solid, tetrahedron,
                                             signatures[visit->signature] ) )
                {
                    return !visit->listed;
                }
                const auto current = signature( solid, tetrahedron );
                if ( made )
                {
                    visit->signature = signatures.add( current );
                }
                else
                {
                    signatures[visit->signature] = current;
                }
                auto distances = measure( current );
                visit->listed = !distances.empty();
                if ( !visit->listed )
                {
                    return true;
                }
                if ( visit->list == NO_ID )
                {
                    visit->list = static_cast< index_t >( lists.size() );
                    lists.push_back( std::move( distances ) );
                }
                else
                {
                    lists[visit->list] = std::move( distances );
                }
                return false;
            }

            /// The distances measured at the tetrahedron's last visit, which
            /// listed some.
            const InternalDistances& listed( index_t tetrahedron ) const
            {
                const auto* visit = visits.find( tetrahedron );
                if ( visit == nullptr || !visit->listed )
                {
                    throw std::out_of_range{
                        "[BackgroundSolidInternalDistanceOptimizer] No "
                        "distances listed for the tetrahedron"
                    };
                }
                return lists[visit->list];
            }

            /// The geometry of every tetrahedron an edit was made for.
            absl::flat_hash_set< std::array< double, 12 > > repaired;
            /// Where a visited tetrahedron's state at its last visit is
            /// kept, and whether distances were measured then.
            struct Visit
            {
                index_t signature{ NO_ID };
                /// Where its distances are kept once it listed some.
                index_t list{ NO_ID };
                bool listed{ false };
                /// Whether it was unchanged in the round `round`.
                bool unchanged{ false };
                std::uint64_t round{ 0 };
            };
            detail::PagedRecords< Visit > visits;
            Signatures signatures;
            /// Tetrahedra below it without a vertex from
            /// vertices_changed_from on are queued only once visited or
            /// reported by an edit.
            index_t unvisited_below{ 0 };
            index_t vertices_changed_from{ 0 };
            /// Neighbourhoods listed so far (visit_state rounds).
            std::uint64_t nb_rounds{ 0 };
            /// The distances measured at a visit that listed some.
            std::vector< InternalDistances > lists;
        };

        BackgroundSolidInternalDistanceOptimizer::
          BackgroundSolidInternalDistanceOptimizer(
            BackgroundSolidConstraintModifier& modifier )
          : BackgroundSolidOrchestrator( modifier )
          , impl_{ std::make_unique< Impl >() }
        {
        }

        BackgroundSolidInternalDistanceOptimizer::
          ~BackgroundSolidInternalDistanceOptimizer() = default;

        bool BackgroundSolidInternalDistanceOptimizer::
          compute_tetrahedron_internal_distances(
            index_t tetrahedron, const InternalDistance::Options& options ) const
        {
            const auto& solid = mesh();
            return impl_->measure_distances(
              solid, tetrahedron, [&]( const Impl::Signature& current ) {
                  const auto& v = current.vertices;
                  return fast_tetrahedron_internal_distances(
                    { &solid.point( v[0] ), &solid.point( v[1] ),
                      &solid.point( v[2] ), &solid.point( v[3] ) },
                    current.adjacents, options );
              } );
        }

        bool BackgroundSolidInternalDistanceOptimizer::
          compute_relative_tetrahedron_internal_distances(
            index_t tetrahedron, double ratio ) const
        {
            const auto& solid = mesh();
            return impl_->measure_distances(
              solid, tetrahedron, [&]( const Impl::Signature& current ) {
                  const auto& v = current.vertices;
                  return fast_tetrahedron_internal_distances_relative(
                    { &solid.point( v[0] ), &solid.point( v[1] ),
                      &solid.point( v[2] ), &solid.point( v[3] ) },
                    ratio );
              } );
        }

        auto BackgroundSolidInternalDistanceOptimizer::requeue_failure(
          index_t tetrahedron ) -> ProcessInfo
        {
            return { false, { tetrahedron }, {} };
        }

        void BackgroundSolidInternalDistanceOptimizer::leave_unvisited_below(
          index_t first, index_t first_vertex )
        {
            impl_->unvisited_below = first;
            impl_->vertices_changed_from = first_vertex;
        }

        auto BackgroundSolidInternalDistanceOptimizer::default_failed_result(
          index_t tetrahedron ) -> ProcessInfo
        {
            return requeue_failure( tetrahedron );
        }

        auto BackgroundSolidInternalDistanceOptimizer::process_element(
          const ElementStamp& element ) -> ProcessInfo
        {
            const auto tetrahedron = element.element;
            // A tetrahedron that an edit already replaced, back in the same
            // place, is the work of edits undoing one another: repairing it
            // again would go round the same cycle until the step limit.
            auto key = Impl::geometry_key( mesh(), tetrahedron );
            if ( impl_->repaired.contains( key ) )
            {
                return default_failed_result( tetrahedron );
            }
            // Copied: the edits tried below may measure other tetrahedra.
            const auto distances = impl_->listed( tetrahedron );
            const auto result = detail::InternalDistanceDispatch::first_result(
              *this, tetrahedron, distances );
            if ( !result )
            {
                return default_failed_result( tetrahedron );
            }
            impl_->repaired.insert( std::move( key ) );
            // Every tetrahedron around a vertex of the reported active
            // ones is visited again.
            const auto& solid = mesh();
            ProcessInfo neighbourhood;
            neighbourhood.success = true;
            // The corners of a tetrahedron, read from its row.
            const auto corners = [&solid]( index_t polyhedron ) {
                return std::array< index_t, 4 >{
                    solid.polyhedron_vertex( { polyhedron, 0 } ),
                    solid.polyhedron_vertex( { polyhedron, 1 } ),
                    solid.polyhedron_vertex( { polyhedron, 2 } ),
                    solid.polyhedron_vertex( { polyhedron, 3 } )
                };
            };
            absl::InlinedVector< index_t, 32 > vertices;
            for ( const auto reported : result->updated_elements )
            {
                if ( !modifier().is_tetrahedron_active( reported ) )
                {
                    continue;
                }
                for ( const auto vertex : corners( reported ) )
                {
                    if ( std::find( vertices.begin(), vertices.end(),
                                    vertex ) == vertices.end() )
                    {
                        vertices.push_back( vertex );
                    }
                }
            }
            // A tetrahedron unchanged since its last visit keeps its
            // distances: visiting it again would find the same answer. It
            // counts as a visit all the same. The processed one, if it is
            // still there, is always queued again.
            std::uint64_t nb_unchanged{ 0 };
            const auto round = ++impl_->nb_rounds;
            // Room for stars of a few dozen tetrahedra, which would
            // otherwise grow the list step by step.
            neighbourhood.updated_elements.reserve( 32 * vertices.size() );
            // An unvisited one is as it was before the queue began, but
            // the reported ones.
            const auto left_unvisited = [&]( index_t around ) {
                if ( around >= impl_->unvisited_below ||
                     absl::c_find( result->updated_elements, around ) !=
                       result->updated_elements.end() )
                {
                    return false;
                }
                for ( const auto vertex : corners( around ) )
                {
                    if ( vertex >= impl_->vertices_changed_from )
                    {
                        return false;
                    }
                }
                return true;
            };
            for ( const auto vertex : vertices )
            {
                for ( const auto& around :
                      solid.polyhedra_around_vertex( vertex ) )
                {
                    const auto id = around.polyhedron_id;
                    if ( id == tetrahedron )
                    {
                        neighbourhood.updated_elements.push_back( id );
                        continue;
                    }
                    const auto state = impl_->visit_state( solid, id, round );
                    if ( state == Impl::VISIT_STATE::unchanged )
                    {
                        nb_unchanged++;
                    }
                    else if ( state == Impl::VISIT_STATE::changed ||
                              !left_unvisited( id ) )
                    {
                        neighbourhood.updated_elements.push_back( id );
                    }
                }
            }
            count_visits( nb_unchanged );
            return neighbourhood;
        }
    } // namespace internal
} // namespace quarn
