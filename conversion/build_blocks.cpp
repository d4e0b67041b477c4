/*
 * Splits the space around a boundary model's surfaces into blocks and records which surfaces,
 * lines and corners bound or lie inside them. Each surface has two sides, and a flood fill passes
 * from side to side around the lines, so that one connected set of sides becomes one candidate
 * block. Candidates without positive volume are then removed, and a ray looks for the block whose
 * space surrounds them, which takes over their sides. The table of side owners is the state these
 * steps share: relationships are written from it after nesting, and free lines and corners are
 * located last, against the finished block boundaries.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <array>
#include <conversion/build_blocks.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/boundary_intersections.h>
#include <kernova/model/helpers/surface_radial_sort.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/ray_tracing.h>
#include <limits>
#include <optional>
#include <vector>

namespace quarn
{
    namespace
    {
        /// The side of a surface that has no block yet; given to no
        /// component.
        const uuid unassigned_marker{};

        // One instance serves one run. The tables are filled once at the start, and later steps
        // look entries up with at(), so every surface and line must be in the model before
        // build_blocks() is called.
        class BRepBlocksBuilder
        {
            using Sides = std::array< uuid, 2 >;
            using Shell = std::vector< SidedSurface >;

        public:
            explicit BRepBlocksBuilder( BRep& model )
              : model_( model )
              , builder_( model )
            {
            }

            void build_blocks()
            {
                fill_tables();
                // Blocks are created before their volume is known, because the volume needs the
                // complete shell.
                fill_shells();
                remove_blocks_without_volume();
                if ( model_.nb_blocks() == 0 )
                {
                    Logger::info( "[BRepBlocksBuilder::build_blocks] No Block "
                                  "were built" );
                    return;
                }
                // A single removed region is the space outside one connected set of surfaces, so
                // nothing has to be nested. A second removed region means a separate shell, such
                // as a cavity or a floating surface, that may lie inside a kept block.
                if ( removed_.size() != 1 )
                {
                    nest_removed_blocks();
                }
                // Must follow nesting, which rewrites the owners read here, and must precede the
                // next two steps, which query the relationships it adds.
                add_surface_relationships();
                remove_blocks_without_boundary();
                place_free_lines_and_corners();
            }

        private:
            static const Sides& unassigned()
            {
                static const Sides sides{ unassigned_marker,
                                          unassigned_marker };
                return sides;
            }

            // Gives write access to the owner of one side: index 0 holds side false, index 1 side
            // true. at() throws for a surface that fill_tables() did not register. The reference
            // stays usable during the fill because nothing is inserted into the table after that.
            uuid& side( const SidedSurface& surface )
            {
                return sides_.at( surface.id )[surface.side ? 1 : 0];
            }

            void fill_tables()
            {
                sides_.reserve( model_.nb_surfaces() );
                for ( const auto& surface : model_.surfaces() )
                {
                    sides_.emplace( surface.id(), unassigned() );
                }
                radial_orders_.reserve( model_.nb_lines() );
                // Computed once and passed to the sort of each line, instead of being rebuilt per
                // line.
                const auto positions = surface_positions( model_ );
                for ( const auto& line : model_.lines() )
                {
                    radial_orders_.emplace(
                      line.id(),
                      surface_radial_sort( model_, line, positions ) );
                }
            }

            // Starts a new block from each side that no earlier fill has reached. Every side
            // therefore ends up in exactly one shell, and the number of blocks created equals the
            // number of connected sets of sides.
            void fill_shells()
            {
                const auto impl = MeshFactory::default_impl(
                  TetrahedralSolid< 3 >::type_name_static() );
                for ( const auto& surface : model_.surfaces() )
                {
                    for ( const bool side : { false, true } )
                    {
                        const SidedSurface start{ surface.id(), side };
                        // The loop variable hides the method of the same name, hence the explicit
                        // this.
                        if ( this->side( start ) != unassigned_marker )
                        {
                            continue;
                        }
                        const auto block = builder_.add_block( impl );
                        blocks_.push_back( block );
                        fill_shell( start, block );
                    }
                }
            }

            // Depth-first fill with an explicit stack, so that a large shell cannot exhaust the
            // call stack. The start side must be unassigned: it is then always stored first, which
            // guarantees the non-empty shell that shell_volume() relies on.
            void fill_shell( const SidedSurface& start, const uuid& block )
            {
                auto& shell = shells_[block];
                std::vector< SidedSurface > stack{ start };
                while ( !stack.empty() )
                {
                    const auto current = stack.back();
                    stack.pop_back();
                    auto& assigned = side( current );
                    // A side can be pushed several times, from different lines, before it is first
                    // popped. This test is what keeps it from entering the shell twice; the one
                    // made before pushing only limits the stack.
                    if ( assigned != unassigned_marker )
                    {
                        continue;
                    }
                    assigned = block;
                    shell.push_back( current );
                    const auto& surface = model_.surface( current.id );
                    const auto cross = [&]( const Line< 3 >& line )
                    {
                        const auto& order = radial_orders_.at( line.id() );
                        // A surface can meet the same line at more than one position, for instance
                        // when the line is internal to it, so each position is followed to its
                        // neighbour in the radial order.
                        for ( const auto position : order.find( current ) )
                        {
                            const auto& next =
                              order.surfaces[order.next( position )];
                            if ( side( next ) == unassigned_marker )
                            {
                                stack.push_back( next );
                            }
                        }
                    };
                    for ( const auto& line : model_.boundaries( surface ) )
                    {
                        cross( line );
                    }
                    // Other surfaces may be attached along a line inside this one. Without this
                    // loop the fill would miss the turn onto them and could split one region into
                    // several.
                    for ( const auto& line : model_.internal_lines( surface ) )
                    {
                        cross( line );
                    }
                }
            }

            /// Sum over the shell of the fans' volumes seen from the first
            /// surface's vertex 0: positive for a bounded region.
            double shell_volume( const Shell& shell ) const
            {
                // Used to detect surfaces that have both sides in this shell. Their two
                // contributions would be equal and opposite, so they are skipped, which gives
                // exactly 0 for a shell made only of such surfaces, free of rounding residue.
                absl::flat_hash_set< std::pair< uuid, bool > > listed;
                for ( const auto& sided : shell )
                {
                    listed.emplace( sided.id, sided.side );
                }
                // Any reference point gives the volume of a closed shell.
                const auto& first = model_.surface( shell.front().id ).mesh();
                // Taking a vertex of the shell keeps the tetrahedra small when the model lies far
                // from the origin. For a unit cube seen from one corner, the three faces touching
                // that corner add 0 and the other three add two tetrahedra of 1/6 each, so the
                // total is 1 in magnitude.
                const auto reference =
                  first.nb_vertices() > 0 ? first.point( 0 ) : Point< 3 >{};
                double total{ 0 };
                for ( const auto& sided : shell )
                {
                    if ( listed.contains( { sided.id, !sided.side } ) )
                    {
                        continue;
                    }
                    const auto& mesh = model_.surface( sided.id ).mesh();
                    double sum{ 0 };
                    for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        const auto vertices = mesh.polygon_vertices( p );
                        const auto& first = mesh.point( vertices[0] );
                        // Fans the polygon from its first vertex: a quad gives the triangles (0,
                        // 1, 2) and (0, 2, 3), and a polygon with fewer than three vertices gives
                        // none.
                        for ( std::size_t i = 1; i + 1 < vertices.size(); i++ )
                        {
                            sum += tetrahedron_signed_volume(
                              Tetrahedron{ first,
                                           mesh.point( vertices[i] ),
                                           mesh.point( vertices[i + 1] ),
                                           reference } );
                        }
                    }
                    // The polygons keep one orientation whichever side is seen, so the sign flips
                    // for side true. The two shells on either side of a closed surface thus get
                    // opposite volumes, and only one of them is kept.
                    total += sided.side ? -sum : sum;
                }
                return total;
            }

            // Drops the outer regions, whose volume is negative, and the flat ones, whose volume
            // is 0. Their ids remain in sides_ and shells_, so an owner must be checked against
            // removed_set_ before it is passed to model_.block().
            void remove_blocks_without_volume()
            {
                for ( const auto& block : blocks_ )
                {
                    if ( shell_volume( shells_.at( block ) ) <= 0 )
                    {
                        removed_.push_back( block );
                        removed_set_.insert( block );
                    }
                }
                for ( const auto& block : removed_ )
                {
                    builder_.remove_block( model_.block( block ) );
                }
            }

            // Builds the tree on first request and caches it. The reference holds only until
            // another tree is inserted, since the hash map may move its entries when it grows.
            const AABBTree< 3 >& surface_tree( const Surface< 3 >& surface )
            {
                auto found = trees_.find( surface.id() );
                if ( found == trees_.end() )
                {
                    found = trees_
                              .emplace( surface.id(),
                                        create_aabb_tree( surface.mesh() ) )
                              .first;
                }
                return found->second;
            }

            /// The ray leaving the region from its first surface polygon that
            /// has a normal, with that surface.
            std::pair< Ray< 3 >, uuid > get_ray( const Shell& shell ) const
            {
                for ( const auto& sided : shell )
                {
                    const auto& mesh = model_.surface( sided.id ).mesh();
                    for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        if ( const auto normal = mesh.polygon_normal( p ) )
                        {
                            // Side true lies behind the polygon normal, so the normal is reversed
                            // for it. The ray starts on the polygon and heads into the space this
                            // side faces.
                            return { Ray< 3 >{ sided.side ? -*normal : *normal,
                                               mesh.polygon_barycenter( p ) },
                                     sided.id };
                        }
                    }
                }
                throw KernovaException( "[BRepBlocksBuilder::get_ray] Unable "
                                        "to find a non degenerated ray" );
            }

            // For each removed shell, casts one ray and finds the closest surface it meets. The
            // side facing the ray's origin belongs to the region around the shell, and if that is
            // a kept block, the shell's sides are given to it. Otherwise they keep their removed
            // id.
            void nest_removed_blocks()
            {
                for ( const auto& surface : model_.surfaces() )
                {
                    surface_tree( surface );
                }
                for ( const auto& removed : removed_ )
                {
                    const auto& shell = shells_.at( removed );
                    const auto [ray, own] = get_ray( shell );
                    std::optional< SidedSurface > best;
                    auto best_distance = std::numeric_limits< double >::max();
                    for ( const auto& surface : model_.surfaces() )
                    {
                        // The ray starts on this surface and would meet it at distance zero.
                        if ( surface.id() == own )
                        {
                            continue;
                        }
                        RayTracing3D tracing{ surface.mesh(), ray };
                        surface_tree( surface )
                          .compute_ray_element_bbox_intersections( ray,
                                                                   tracing );
                        const auto hit = tracing.closest_polygon();
                        if ( !hit || hit->distance > best_distance )
                        {
                            continue;
                        }
                        const auto normal =
                          surface.mesh().polygon_normal( hit->polygon );
                        if ( !normal )
                        {
                            continue;
                        }
                        best_distance = hit->distance;
                        best =
                          SidedSurface{ surface.id(),
                                        ray.direction().dot( *normal ) > 0 };
                    }
                    if ( !best )
                    {
                        continue;
                    }
                    const auto enclosing = side( *best );
                    if ( removed_set_.contains( enclosing ) )
                    {
                        continue;
                    }
                    for ( const auto& sided : shell )
                    {
                        // Only the owners change. A cavity wall now separates two different
                        // blocks, while a floating surface has the same block on both sides.
                        side( sided ) = enclosing;
                    }
                }
            }

            void add_surface_relationships()
            {
                for ( const auto& surface : model_.surfaces() )
                {
                    const auto& sides = sides_.at( surface.id() );
                    // The same owner on both sides means the surface lies within one region: it is
                    // internal to a kept block, or gets no relationship if that region was
                    // removed.
                    if ( sides[0] == sides[1] )
                    {
                        if ( !removed_set_.contains( sides[0] ) )
                        {
                            builder_.add_surface_block_internal_relationship(
                              surface, model_.block( sides[0] ) );
                        }
                        continue;
                    }
                    // The owners differ, so the surface bounds each one that was kept. A surface
                    // on the outside of the model has one removed owner and so bounds a single
                    // block.
                    for ( const auto& block : sides )
                    {
                        if ( !removed_set_.contains( block ) )
                        {
                            builder_.add_surface_block_boundary_relationship(
                              surface, model_.block( block ) );
                        }
                    }
                }
            }

            void remove_blocks_without_boundary()
            {
                // Ids are collected first, because removing a block inside the loop would change
                // the range being iterated.
                std::vector< uuid > empty;
                for ( const auto& block : model_.blocks() )
                {
                    if ( model_.nb_boundaries( block.id() ) == 0 )
                    {
                        empty.push_back( block.id() );
                    }
                }
                for ( const auto& block : empty )
                {
                    builder_.remove_block( model_.block( block ) );
                }
            }

            /// Parity of the crossings of a half-line from the point, along
            /// x, y or z in turn until one axis runs along no boundary
            /// triangle.
            bool is_inside( const Point< 3 >& point, const Block< 3 >& block )
            {
                for ( local_index_t axis = 0; axis < 3; axis++ )
                {
                    Vector< 3 > direction;
                    direction.set_value( axis, 1 );
                    const auto crossings = find_intersections_with_boundaries(
                      InfiniteLine< 3 >{ direction, point },
                      model_,
                      block,
                      [this](
                        const Surface< 3 >& surface ) -> const AABBTree< 3 >&
                      { return surface_tree( surface ); } );
                    // Shared by all boundary surfaces of the block, so that a crossing on an edge
                    // common to two triangles or two surfaces, reported twice with the same
                    // coordinates, counts once and does not flip the parity.
                    absl::flat_hash_set< std::array< double, 3 > > points;
                    bool conclusive{ true };
                    for ( const auto& [surface, list] : crossings )
                    {
                        for ( const auto& crossing : list )
                        {
                            // The query uses an infinite line, and dropping negative distances
                            // leaves the half-line ahead of the point. From the centre of a unit
                            // cube the crossings lie at -0.5 and 0.5; one is kept, an odd count,
                            // so the point is inside. From one unit before the cube they lie at 1
                            // and 2, an even count, so it is outside.
                            if ( crossing.distance < 0 )
                            {
                                continue;
                            }
                            // The line runs along the triangle and has no single crossing point
                            // there, so the count for this axis is abandoned and the next axis is
                            // tried.
                            if ( crossing.position == POSITION::parallel )
                            {
                                conclusive = false;
                                break;
                            }
                            std::array< double, 3 > key;
                            for ( local_index_t d = 0; d < 3; d++ )
                            {
                                // 0 and -0 are one coordinate.
                                key[d] = crossing.point.value( d ) + 0.;
                            }
                            points.insert( key );
                        }
                        if ( !conclusive )
                        {
                            break;
                        }
                    }
                    if ( conclusive )
                    {
                        return points.size() % 2 == 1;
                    }
                }
                // No axis gave a usable count, and the point is reported as outside.
                return false;
            }

            // Returns the first block in model order that contains the point, or null when none
            // does, in which case the callers add no relationship.
            const Block< 3 >* containing_block( const Point< 3 >& point )
            {
                for ( const auto& block : model_.blocks() )
                {
                    if ( is_inside( point, block ) )
                    {
                        return &block;
                    }
                }
                return nullptr;
            }

            // Free means that the component bounds nothing and is embedded in nothing. Components
            // already tied to a surface or line are left as they are.
            template< typename Component >
            bool is_free( const Component& component ) const
            {
                return model_.nb_incidences( component.id() ) == 0 &&
                       model_.nb_embeddings( component.id() ) == 0;
            }

            void place_free_lines_and_corners()
            {
                for ( const auto& line : model_.lines() )
                {
                    if ( !is_free( line ) || line.mesh().nb_edges() == 0 )
                    {
                        continue;
                    }
                    const auto& mesh = line.mesh();
                    const auto& ends = mesh.edge_vertices( 0 );
                    // One point stands for the whole line, which holds as long as the line crosses
                    // no surface. The middle of an edge is used because an end vertex could touch
                    // a block boundary.
                    const auto middle =
                      ( mesh.point( ends[0] ) + mesh.point( ends[1] ) ) / 2.;
                    if ( const auto* block = containing_block( middle ) )
                    {
                        builder_.add_line_block_internal_relationship( line,
                                                                       *block );
                    }
                }
                for ( const auto& corner : model_.corners() )
                {
                    if ( !is_free( corner ) ||
                         corner.mesh().nb_vertices() == 0 )
                    {
                        continue;
                    }
                    if ( const auto* block =
                           containing_block( corner.mesh().point( 0 ) ) )
                    {
                        builder_.add_corner_block_internal_relationship(
                          corner, *block );
                    }
                }
            }

        private:
            BRep& model_;
            BRepBuilder builder_;
            // Owner of each surface side. It may name a removed block, and nesting overwrites it.
            absl::flat_hash_map< uuid, Sides > sides_;
            absl::flat_hash_map< uuid, SortedSurfaces > radial_orders_;
            /// Blocks of the flood fill in creation order, with their shells.
            std::vector< uuid > blocks_;
            // Not updated by nesting, so afterwards sides_ alone tells which block owns a side.
            absl::flat_hash_map< uuid, Shell > shells_;
            std::vector< uuid > removed_;
            // Same ids as removed_, for fast lookup; the vector keeps the processing order.
            absl::flat_hash_set< uuid > removed_set_;
            absl::flat_hash_map< uuid, AABBTree< 3 > > trees_;
        };
    } // namespace

    void build_blocks( BRep& model )
    {
        // The model is left untouched in these cases. Existing blocks are refused because the
        // builder counts and scans the model's blocks as if all of them came from its own fill.
        if ( model.nb_surfaces() == 0 || model.nb_blocks() != 0 )
        {
            Logger::warn( "[build_blocks] Cannot build BRep blocks without "
                          "surface or with existing blocks" );
            return;
        }
        BRepBlocksBuilder{ model }.build_blocks();
    }
} // namespace quarn
