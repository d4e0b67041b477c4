/*
 * Inserts points, scalar isovalues and queued mesh elements into a tetrahedral solid by splitting
 * what they fall on and repairing the tetrahedra around each edit. The public class forwards to
 * Impl, which owns the builder and modifier and a triangulated copy of the solid's border. A point
 * is located, placed on the exact element that holds it, repaired and then recorded as macro
 * information; queued elements go through an orchestrator that counts the tetrahedra they create
 * against work bounds. Replaced elements stay in the solid until clean_solid, which renumbers, so
 * indices hold between cleans but merged vertices must go through updated_vertex. When a point or
 * queue insertion fails, the solid is cleaned and, if found unsound, put back from a copy taken at
 * the start.
 */
#include <absl/container/fixed_array.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>
#include <algorithm>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/detail/background_solid_inserter_impl.h>
#include <cmath>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <functional>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;

    // The distance under which a point counts as held by a tetrahedron, and under which an
    // isovalue crossing is taken as the end of its edge rather than split.
    constexpr double INSERTER_EPSILON = 1e-6;
    /// Tetrahedra walked from the located one to the one holding a point.
    constexpr index_t MAX_PLACEMENT_STEPS = 64;
    /// Tetrahedra walked from a vertex towards a point to locate.
    constexpr index_t MAX_TOWARDS_POINT_STEPS = 64;

    /// For each facet of the tetrahedron, the exact side of the point: the
    /// sign of the tetrahedron with the facet's opposite vertex replaced by
    /// the point (positive on the tetrahedron's side).
    std::array< SIGN, 4 > point_sides( const TetrahedralSolid< 3 >& solid,
                                       index_t tetrahedron,
                                       const Point< 3 >& point )
    {
        // Entry f belongs to the facet opposite vertex f. In a positive tetrahedron a point inside
        // gives four positive signs, a point in a facet one zero, a point on an edge two zeros and
        // a point at a vertex three.
        std::array< SIGN, 4 > sides;
        const auto vertices = solid.polyhedron_vertices( tetrahedron );
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            std::array< const Point< 3 >*, 4 > corners;
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                // The point takes the very slot of the vertex it replaces; keeping the order of
                // the corners is what keeps the sign's meaning the same for the four facets.
                corners[v] = v == f ? &point : &solid.point( vertices[v] );
            }
            sides[f] = tetrahedron_volume_sign( Tetrahedron{
              *corners[0], *corners[1], *corners[2], *corners[3] } );
        }
        return sides;
    }

    /// The last vertex recorded in each cell of a grid over a box, the
    /// grid refined as vertices come (one or two per cell): the nearest of
    /// those around a point is a vertex placed near it, where a location
    /// walk can start.
    class InsertedVertexGrid
    {
    public:
        /// The box of the points to come; the grid starts with one cell.
        explicit InsertedVertexGrid( std::array< double, 3 > min,
                                     std::array< double, 3 > max )
          : min_( min ), max_( max )
        {
            resize( 1 );
        }

        // Doubling keeps the total cost of rebuilding in proportion to the records. In a cubic box
        // the grid starts with 1 cell; the 2nd record rebuilds it with 2 cells per axis, 8 in all,
        // and the 16th with 3 per axis, 27 in all.
        void record( const Point< 3 >& point, index_t vertex )
        {
            // Added before the size test, so that a rebuild replays the new point along with the
            // old ones.
            recorded_.emplace_back( point, vertex );
            if ( recorded_.size() >= 2 * cells_.size() )
            {
                resize( recorded_.size() );
                // Replayed in the order of recording, so that the last point of a cell wins, as it
                // does without a rebuild.
                for ( std::size_t r = 0; r < recorded_.size(); r++ )
                {
                    cells_[cell( recorded_[r].first )] =
                      static_cast< index_t >( r );
                }
            }
            else
            {
                cells_[cell( point )] =
                  static_cast< index_t >( recorded_.size() - 1 );
            }
        }

        /// The vertex nearest to the point among the last ones recorded in
        /// its cell and the cells around it (at their recorded points).
        std::optional< index_t > near( const Point< 3 >& point ) const
        {
            std::array< std::size_t, 3 > centre;
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                centre[c] = coordinate( point, c );
            }
            // Stays empty when the cells around the point hold nothing, even if vertices were
            // recorded farther away. A vertex returned may have been merged since it was recorded,
            // so the caller has to update it.
            std::optional< index_t > nearest;
            double nearest_distance{ std::numeric_limits< double >::max() };
            std::array< std::size_t, 3 > first;
            std::array< std::size_t, 3 > last;
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                // The coordinates are unsigned: subtracting 1 from cell 0 would wrap to a huge
                // index, hence the explicit case.
                first[c] = centre[c] == 0 ? 0 : centre[c] - 1;
                last[c] = std::min( centre[c] + 1, dimensions_[c] - 1 );
            }
            for ( auto k = first[2]; k <= last[2]; k++ )
            {
                for ( auto j = first[1]; j <= last[1]; j++ )
                {
                    for ( auto i = first[0]; i <= last[0]; i++ )
                    {
                        // Must use the same layout as cell(): the first axis runs fastest, then
                        // the second, then the third.
                        const auto entry =
                          cells_[( k * dimensions_[1] + j ) * dimensions_[0] +
                                 i];
                        if ( entry == NO_ID )
                        {
                            continue;
                        }
                        const auto& [position, vertex] = recorded_[entry];
                        const auto distance =
                          point_point_distance( point, position );
                        // With a strict comparison the first of several equally near vertices in
                        // scan order is kept, which makes the choice the same on every run.
                        if ( distance < nearest_distance )
                        {
                            nearest_distance = distance;
                            nearest = vertex;
                        }
                    }
                }
            }
            return nearest;
        }

    private:
        /// About `target` cubic cells over the box (a flat box's thin
        /// sides count as a thousandth of its longest).
        void resize( std::size_t target )
        {
            // Changes the shape of the grid and empties it; the caller must record the points
            // again. For a box of side 10 and a target of 16, the cell side is cbrt(1000 / 16),
            // about 3.97, and each axis gets ceil(2.52) = 3 cells.
            double longest{ 0 };
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                longest = std::max( longest, max_[c] - min_[c] );
            }
            double volume{ 1 };
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                // The floor keeps the volume above zero for a flat box, where a zero side would
                // otherwise make the cell side zero too. If all points coincide the volume is
                // still zero, and each axis then gets one cell.
                volume *= std::max( max_[c] - min_[c], 1e-3 * longest );
            }
            const auto side =
              std::cbrt( volume / static_cast< double >( target ) );
            std::size_t nb_cells{ 1 };
            // A cap for each axis, so that a very long and thin box cannot ask for an unbounded
            // number of cells along its length. It also keeps the conversion to an integer within
            // range.
            const auto max_cells = 4 * target + 1;
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                const auto extent = max_[c] - min_[c];
                // A spread or side that is not finite makes one cell.
                const auto cells = side > 0 ? std::ceil( extent / side ) : 0.;
                // The negated comparison also sends a value that is not a number to one cell. Each
                // dimension ends up at least 1, on which the subtractions of 1 in near and
                // coordinate rely.
                dimensions_[c] =
                  !( cells > 1 ) || !std::isfinite( extent )
                    ? 1
                    : cells < static_cast< double >( max_cells )
                        ? static_cast< std::size_t >( cells )
                        : max_cells;
                // A zero scale on a flat axis sends each finite coordinate to cell 0 and avoids a
                // division by zero.
                scales_[c] = extent > 0 && std::isfinite( extent )
                               ? static_cast< double >( dimensions_[c] ) /
                                   extent
                               : 0;
                nb_cells *= dimensions_[c];
            }
            cells_.assign( nb_cells, NO_ID );
        }

        // Clamps to the grid, so points outside the box fall into its border cells. On an axis
        // from 0 to 10 with 3 cells the scale is 0.3: 4 gives 1.2 and cell 1, while 10 gives 3,
        // past the end, and goes to the last cell, 2.
        std::size_t coordinate( const Point< 3 >& point, local_index_t c ) const
        {
            const auto position = ( point.value( c ) - min_[c] ) * scales_[c];
            // Not a number (an infinite offset times a zero scale) too.
            if ( !( position > 0 ) )
            {
                return 0;
            }
            const auto last = dimensions_[c] - 1;
            return position < static_cast< double >( last )
                     ? static_cast< std::size_t >( position )
                     : last;
        }

        std::size_t cell( const Point< 3 >& point ) const
        {
            return ( coordinate( point, 2 ) * dimensions_[1] +
                     coordinate( point, 1 ) ) *
                     dimensions_[0] +
                   coordinate( point, 0 );
        }

        std::array< double, 3 > min_;
        std::array< double, 3 > max_;
        std::array< std::size_t, 3 > dimensions_{ 1, 1, 1 };
        // Cells per unit of length on each axis, zero where the box is flat.
        std::array< double, 3 > scales_{ 0, 0, 0 };
        /// Per cell, the entry of `recorded_` last recorded there.
        std::vector< index_t > cells_;
        // Kept in full, including entries that no cell points to any more, because a rebuild needs
        // them. The positions are copies: they do not follow a vertex that a repair moves.
        std::vector< std::pair< Point< 3 >, index_t > > recorded_;
    };

    /// The grid over the listed points of the point set.
    InsertedVertexGrid inserted_vertex_grid( const PointSet< 3 >& point_set,
                                             absl::Span< const index_t > points )
    {
        std::array< double, 3 > min;
        std::array< double, 3 > max;
        // Starting from the opposite extremes lets the first point set both bounds without a
        // special case.
        min.fill( std::numeric_limits< double >::max() );
        max.fill( std::numeric_limits< double >::lowest() );
        for ( const auto p : points )
        {
            const auto& point = point_set.point( p );
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                min[c] = std::min( min[c], point.value( c ) );
                max[c] = std::max( max[c], point.value( c ) );
            }
        }
        // With no points the bounds are still reversed, the minimum above the maximum; a box
        // reduced to the origin replaces them and yields one cell.
        if ( points.empty() )
        {
            min.fill( 0 );
            max.fill( 0 );
        }
        return InsertedVertexGrid{ min, max };
    }

    // Refuses infinities as well as values that are not numbers. A NaN makes comparisons false, so
    // the location walks could neither accept nor reject such a point in a meaningful way.
    bool is_inserted_point_finite( const Point< 3 >& point )
    {
        return std::isfinite( point.value( 0 ) ) &&
               std::isfinite( point.value( 1 ) ) &&
               std::isfinite( point.value( 2 ) );
    }

    /// 0, 1, ..., n - 1.
    absl::FixedArray< index_t, 64 > all_inserted_indices( index_t nb )
    {
        // Up to 64 indices are held in the object itself, without a heap allocation. Callers pass
        // the array as a span, so it must stay alive for the whole forwarded call, as the named
        // locals below ensure.
        absl::FixedArray< index_t, 64 > indices( nb );
        std::iota( indices.begin(), indices.end(), index_t{ 0 } );
        return indices;
    }

    /// Refuses listed points out of range or with a non-finite coordinate.
    void check_inserted_points( const PointSet< 3 >& point_set,
                                absl::Span< const index_t > points )
    {
        constexpr std::string_view operation{ "insert_point_set" };
        // All the points are checked before the first edit, so that a bad one refuses the call
        // with the solid untouched instead of half way through.
        for ( const auto point : points )
        {
            BackgroundSolidInserter::Impl::check_inserted_element(
              operation, "Point set", point_set, "point", point,
              point_set.nb_vertices() );
            BackgroundSolidInserter::Impl::check_inserted_point(
              operation, "Point set", point_set, point,
              point_set.point( point ) );
        }
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        // The inherited message names the operation; the elements still to insert and the cause
        // are kept apart as members, so that a caller can retry or report them. In the
        // initialisers, a name inside the parentheses is the parameter, and moving it leaves the
        // member as owner.
        BackgroundInsertionException::BackgroundInsertionException(
          std::string_view operation,
          std::string_view elements,
          std::vector< index_t > remaining,
          std::string reason )
          : KernovaException( "[BackgroundSolidInserter::",
                              operation,
                              "] Not all ",
                              elements,
                              " have been inserted in BackgroundSolid" )
          , remaining_elements( std::move( remaining ) )
          , reason( std::move( reason ) )
        {
        }

        // Building Impl already edits the solid: its border facets receive records of the
        // inserter's own border component, which stay until this object is destroyed.
        BackgroundSolidInserter::BackgroundSolidInserter(
          BackgroundSolid& solid )
          : impl_{ std::make_unique< Impl >( solid ) }
        {
        }

        // Defined here, where Impl is a complete type, because destroying the owned pointer needs
        // that.
        BackgroundSolidInserter::~BackgroundSolidInserter() = default;

        void BackgroundSolidInserter::insert_point_set(
          const PointSet< 3 >& point_set )
        {
            // Whole-mesh calls reduce to the call on a list of indices, so both share the same
            // checks and the same failure reports.
            const auto points =
              all_inserted_indices( point_set.nb_vertices() );
            insert_point_set_points( point_set, points );
        }

        void BackgroundSolidInserter::insert_point_set_points(
          const PointSet< 3 >& point_set,
          absl::Span< const index_t > points )
        {
            impl_->insert_point_set_points_body( point_set, points );
        }

        void BackgroundSolidInserter::insert_scalar_function_isovalues(
          std::string_view attribute_name,
          absl::Span< const double > isovalues )
        {
            impl_->insert_scalar_function_isovalues_body(
              attribute_name, isovalues );
        }

        void BackgroundSolidInserter::insert_curve(
          const EdgedCurve< 3 >& curve )
        {
            const auto edges = all_inserted_indices( curve.nb_edges() );
            insert_curve_edges( curve, edges );
        }

        void BackgroundSolidInserter::insert_curve_edges(
          const EdgedCurve< 3 >& curve,
          absl::Span< const index_t > edges )
        {
            impl_->insert_curve_edges_body( curve, edges );
        }

        void BackgroundSolidInserter::insert_surface(
          const TriangulatedSurface< 3 >& surface )
        {
            const auto triangles = all_inserted_indices( surface.nb_polygons() );
            insert_surface_triangles( surface, triangles );
        }

        void BackgroundSolidInserter::insert_surface_triangles(
          const TriangulatedSurface< 3 >& surface,
          absl::Span< const index_t > triangles )
        {
            impl_->insert_surface_triangles_body( surface, triangles );
        }

        // Fed by process_element, for refused elements too. Placing a point set or isovalues does
        // not add to it.
        std::uint64_t BackgroundSolidInserter::created_tetrahedra() const
        {
            return impl_->created_tetrahedra;
        }

        void BackgroundSolidInserter::limit_created_tetrahedra(
          std::uint64_t limit )
        {
            impl_->created_tetrahedra_limit = limit;
        }

        // Grows when an epsilon repair given epsilon_work ends at its limit, whether quietly or by
        // raising, which makes repairs that undo one another visible to the work bounds.
        std::uint64_t BackgroundSolidInserter::limited_repair_tetrahedra() const
        {
            return impl_->epsilon_work.limited_tetrahedra;
        }

        void BackgroundSolidInserter::limit_limited_repair_tetrahedra(
          std::uint64_t limit )
        {
            impl_->limited_repair_tetrahedra_limit = limit;
        }

        void BackgroundSolidInserter::repair_steps( StepRepair repair )
        {
            impl_->step_repair = repair;
        }

        void BackgroundSolidInserter::Impl::optimize_step(
          BackgroundSolidConstraintModifier& constrained,
          index_t first_new,
          index_t first_vertex )
        {
            // The modes other than around_each_edit also pass the step's first new vertex, which
            // selects another overload of the optimizer; the last argument is true for
            // alone_at_a_tenth and false for the rest.
            if ( step_repair != StepRepair::around_each_edit )
            {
                optimize_background_solid_elements(
                  constrained, first_new, first_vertex,
                  step_repair == StepRepair::alone_at_a_tenth );
            }
            else
            {
                optimize_background_solid_elements( constrained, first_new );
            }
        }

        std::string BackgroundSolidInserter::Impl::work_spent_reason() const
        {
            // Meant to be called once a bound is spent: if the created count is still within its
            // limit, the repair bound must be the one. With a limit of 1000, a count of 1000 names
            // the repair bound and 1001 names the created bound, which also goes first when both
            // are spent.
            if ( created_tetrahedra <= created_tetrahedra_limit )
            {
                return absl::StrCat( "[BackgroundSolidInserter] The work bound of ",
                                     limited_repair_tetrahedra_limit,
                                     " tetrahedra created by repairs ending at "
                                     "their limit is spent" );
            }
            return absl::StrCat( "[BackgroundSolidInserter] The work bound of ",
                                 created_tetrahedra_limit,
                                 " tetrahedra created is spent" );
        }

        std::vector< BackgroundSolidInserter::SurfaceRemaining >
          BackgroundSolidInserter::insert_surfaces_triangles(
            absl::Span< const SurfaceTriangles > surfaces )
        {
            return impl_->insert_surfaces_triangles_body( surfaces );
        }

        // Raises when the index is not below the count, which also covers a mesh without elements.
        // The message names the mesh and its size, so the caller can tell which list was wrong.
        void BackgroundSolidInserter::Impl::check_inserted_element(
          std::string_view operation,
          std::string_view mesh_kind,
          const Identifier& mesh,
          std::string_view element_kind,
          index_t element,
          index_t nb_elements )
        {
            if ( element >= nb_elements )
            {
                throw KernovaException( "[BackgroundSolidInserter::",
                                        operation, "] ", mesh_kind, " ",
                                        mesh.name(), " (", mesh.id().string(),
                                        ") has no ", element_kind, " ",
                                        element, " (", nb_elements, " ",
                                        element_kind, "s)" );
            }
        }

        void BackgroundSolidInserter::Impl::check_inserted_point(
          std::string_view operation,
          std::string_view mesh_kind,
          const Identifier& mesh,
          index_t vertex,
          const Point< 3 >& point )
        {
            if ( !is_inserted_point_finite( point ) )
            {
                throw KernovaException( "[BackgroundSolidInserter::",
                                        operation, "] ", mesh_kind, " ",
                                        mesh.name(), " (", mesh.id().string(),
                                        ") has a non-finite coordinate at "
                                        "vertex ",
                                        vertex );
            }
        }

        std::string BackgroundSolidInserter::Impl::insertion_title(
          std::string_view mesh_kind, const Identifier& mesh )
        {
            return absl::StrCat( "Insertion of ", std::string{ mesh_kind },
                                 " ", std::string{ mesh.name() }, " (",
                                 mesh.id().string(), "): " );
        }

        // The builder and modifier live in optionals so that restore can destroy and rebuild them
        // in place, while the references bound here go on naming the same storage. The modifier is
        // given the builder, so the builder has to exist first.
        BackgroundSolidInserter::Impl::Impl( BackgroundSolid& background_solid )
          : builder_storage_( std::in_place, background_solid )
          , modifier_storage_( std::in_place, background_solid, *builder_storage_ )
          , solid( background_solid )
          , builder( *builder_storage_ )
          , modifier( *modifier_storage_ )
          , border_surface( TriangulatedSurface< 3 >::create() )
        {
            auto surface_builder =
              TriangulatedSurfaceBuilder< 3 >::create( *border_surface );
            // Maps a solid vertex to its copy in the border surface. Facets that share a vertex
            // must share its copy, or the triangles would not be connected.
            absl::flat_hash_map< index_t, index_t > surface_vertices;
            const auto& facets = solid.facets();
            for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
            {
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    const PolyhedronFacet facet{ p, f };
                    if ( !solid.is_polyhedron_facet_on_border( facet ) )
                    {
                        continue;
                    }
                    const auto vertices = solid.polyhedron_facet_vertices( facet );
                    std::array< index_t, 3 > triangle;
                    for ( local_index_t v = 0; v < 3; v++ )
                    {
                        // Inserting a placeholder first tells in one lookup whether the vertex is
                        // new; the placeholder is replaced at once by the created point.
                        const auto [entry, inserted] =
                          surface_vertices.try_emplace( vertices[v], NO_ID );
                        if ( inserted )
                        {
                            entry->second = surface_builder->create_point(
                              solid.point( vertices[v] ) );
                        }
                        triangle[v] = entry->second;
                    }
                    // Raises if the solid has no such facet, so the facets must be enabled before
                    // an inserter is built.
                    const auto facet_id =
                      facets.facet_from_vertices( vertices ).value();
                    const auto t = surface_builder->create_triangle( triangle );
                    // Links the solid's facet to triangle t under the inserter's own component.
                    // The destructor removes the records of that component from the border.
                    builder.add_macro_facet_info(
                      border_component_id, t, { facet_id } );
                    // Added in the order in which the triangles are created, so an entry is found
                    // by its triangle's index. These are indices in the solid, which clean_solid
                    // has to renumber.
                    border_facet_vertices.emplace_back(
                      vertices.begin(), vertices.end() );
                }
            }
            // Built last, when the surface holds its triangles.
            border_tree = create_aabb_tree( *border_surface );
        }

        BackgroundSolidInserter::Impl::~Impl()
        {
            try
            {
                const auto& facets = solid.facets();
                std::vector< index_t > border_triangles;
                for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
                {
                    for ( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ p, f };
                        if ( !solid.is_polyhedron_facet_on_border( facet ) )
                        {
                            continue;
                        }
                        const auto facet_id = facets.facet_from_vertices(
                          solid.polyhedron_facet_vertices( facet ) );
                        // Unlike the constructor, which asks for the value outright, this skips a
                        // facet that is not found: one missing entry must not stop the removal of
                        // the others.
                        if ( !facet_id )
                        {
                            continue;
                        }
                        // The triangles are copied out first because removing a record changes the
                        // list that the loop above runs over.
                        border_triangles.clear();
                        for ( const auto& record :
                              solid.component_facets( *facet_id ) )
                        {
                            if ( record.mesh_id == border_component_id )
                            {
                                border_triangles.push_back( record.element_id );
                            }
                        }
                        for ( const auto t : border_triangles )
                        {
                            builder.remove_macro_facet_info(
                              border_component_id, t, *facet_id );
                        }
                    }
                }
            }
            catch ( ... )
            {
                // Destruction never raises: what could not be removed stays.
            }
        }

        // Tries three ways in order of cost: the tetrahedron given by the element search, a short
        // walk from a vertex placed near the point, then a best-first search over neighbours. The
        // first two return nothing when they are unsure and leave the decision to the third. An
        // empty result means that the point is outside.
        std::optional< index_t >
        BackgroundSolidInserter::Impl::locate_point_in_solid(
          const Point< 3 >& point,
          std::optional< index_t > near_vertex,
          bool any_holder ) const
        {
            const auto start = solid.initial_containing_element( point );
            if ( !start )
            {
                return std::nullopt;
            }
            nb_location_walks++;
            if ( is_located_at_start( point, *start ) )
            {
                nb_location_steps++;
                return start;
            }
            // The nearby vertex is a mere hint: an absent or out-of-range one, or a walk that
            // fails, costs time but does not change whether the point is found.
            if ( near_vertex && *near_vertex < solid.nb_vertices() )
            {
                if ( const auto found =
                       walk_towards_point( point, *near_vertex, any_holder ) )
                {
                    return found;
                }
            }
            using Entry = std::pair< double, index_t >;
            // Short walks need no allocation; the heap operations, hence
            // the order of equal priorities, are those of a vector.
            std::priority_queue< Entry, absl::InlinedVector< Entry, 16 >,
                                 std::greater<> >
              queue;
            // The search's own tetrahedron first while it is still in use,
            // then tetrahedra around its vertices.
            if ( modifier.is_tetrahedron_active( *start ) )
            {
                queue.emplace( 0., *start );
            }
            const auto seed = [&]( index_t original )
            {
                // A vertex merged away is followed to its replacement, and one without tetrahedra
                // around it adds nothing to the queue.
                const auto vertex = modifier.updated_vertex( original );
                if ( const auto around = solid.polyhedron_around_vertex( vertex ) )
                {
                    queue.emplace(
                      point_point_distance( point, solid.point( vertex ) ),
                      around->polyhedron_id );
                }
            };
            for ( local_index_t v = 0; v < 4; v++ )
            {
                seed( solid.polyhedron_vertex( { *start, v } ) );
            }
            absl::flat_hash_set< index_t > visited;
            while ( !queue.empty() )
            {
                const auto tetrahedron = queue.top().second;
                queue.pop();
                // A tetrahedron can be queued through several facets or seeds before it is
                // visited, so repeats are dropped here when they come out.
                if ( visited.contains( tetrahedron ) )
                {
                    continue;
                }
                nb_location_steps++;
                // Accepting a distance below 1e-6 rather than strict containment admits points in
                // a shared facet, and points that rounding puts just outside the border.
                if ( point_tetrahedron_distance(
                       point, solid.tetrahedron( tetrahedron ) ) <
                     INSERTER_EPSILON )
                {
                    return tetrahedron;
                }
                visited.insert( tetrahedron );
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    const PolyhedronFacet facet{ tetrahedron, f };
                    const auto adjacent = solid.polyhedron_adjacent( facet );
                    if ( adjacent && !visited.contains( *adjacent ) )
                    {
                        // Neighbours are ordered by the distance from the point to the facet that
                        // leads to them, so the search heads for the point and spreads out only
                        // where the direct way is blocked.
                        queue.emplace( point_triangle_distance(
                                         point, solid.triangle( facet ) ),
                                       *adjacent );
                    }
                }
            }
            // Reached when the queue has run dry: no tetrahedron connected to the seeds lies
            // within 1e-6 of the point.
            return std::nullopt;
        }

        // Steps from tetrahedron to tetrahedron through a facet that has the point on its far
        // side. Giving up is not an answer about the point: the caller goes on with the best-first
        // search.
        std::optional< index_t >
        BackgroundSolidInserter::Impl::walk_towards_point(
          const Point< 3 >& point, index_t near_vertex, bool any_holder ) const
        {
            const auto around = solid.polyhedron_around_vertex(
              modifier.updated_vertex( near_vertex ) );
            if ( !around )
            {
                return std::nullopt;
            }
            auto current = around->polyhedron_id;
            for ( index_t step = 0; step < MAX_TOWARDS_POINT_STEPS; step++ )
            {
                nb_location_steps++;
                const auto sides = point_sides( solid, current, point );
                // The first negative side decides: with signs positive, negative, positive,
                // negative, the walk leaves through facet 1. The position in the array is the
                // facet index used below.
                const auto beyond =
                  std::find( sides.begin(), sides.end(), SIGN::negative );
                if ( beyond == sides.end() )
                {
                    // No side is negative, so a positive tetrahedron holds the point. With
                    // any_holder that is enough, even in a facet shared with a neighbour;
                    // otherwise the tetrahedron must be the sole one near the point, so that the
                    // result does not depend on where the walk began.
                    if ( any_holder
                           ? tetrahedron_volume_sign(
                               solid.tetrahedron( current ) ) == SIGN::positive
                           : is_only_tetrahedron_near( current, point ) )
                    {
                        return current;
                    }
                    return std::nullopt;
                }
                const auto adjacent = solid.polyhedron_adjacent(
                  { current, static_cast< local_index_t >(
                               beyond - sides.begin() ) } );
                // The border stops the walk, but the solid may bend around and still hold the
                // point farther on, so this does not mean outside.
                if ( !adjacent )
                {
                    return std::nullopt;
                }
                current = *adjacent;
            }
            // The step limit also ends a walk that goes round in circles.
            return std::nullopt;
        }

        bool BackgroundSolidInserter::Impl::is_only_tetrahedron_near(
          index_t tetrahedron, const Point< 3 >& point ) const
        {
            // A positive tetrahedron holding the point farther than 1e-6
            // (with a margin for rounding) from each of its facets is the
            // only one within 1e-6 of it: the best-first walk returns it too.
            if ( tetrahedron_volume_sign( solid.tetrahedron( tetrahedron ) ) !=
                 SIGN::positive )
            {
                return false;
            }
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // Written as a negated comparison so that a distance that is not a number refuses
                // too. A point 1.5e-6 from a facet is turned down here although the tetrahedron
                // holds it.
                if ( !( point_triangle_distance(
                          point, solid.triangle( { tetrahedron, f } ) ) >
                        2 * INSERTER_EPSILON ) )
                {
                    return false;
                }
            }
            return true;
        }

        // A shortcut that must give the same answer as the best-first search it saves. In doubtful
        // cases it returns false and the full search runs.
        bool BackgroundSolidInserter::Impl::is_located_at_start(
          const Point< 3 >& point, index_t start ) const
        {
            // The walk below would pop the start first (priority 0) unless a
            // seed vertex lies at distance 0 too, which could come first.
            if ( !modifier.is_tetrahedron_active( start ) ||
                 !( point_tetrahedron_distance(
                      point, solid.tetrahedron( start ) ) < INSERTER_EPSILON ) )
            {
                return false;
            }
            for ( local_index_t v = 0; v < 4; v++ )
            {
                const auto vertex = modifier.updated_vertex(
                  solid.polyhedron_vertex( { start, v } ) );
                // Such a vertex would seed the queue with the same priority 0 as the start, and
                // the order between equals is then the heap's to decide.
                if ( point_point_distance( point, solid.point( vertex ) ) == 0 )
                {
                    return false;
                }
            }
            return true;
        }

        // Returns the vertex that stands for the point: an existing one when the point snaps to
        // it, else one made by a split and followed through the repairs. Snapping edits nothing,
        // so it needs no repair.
        index_t BackgroundSolidInserter::Impl::place_located_point(
          const Point< 3 >& point, index_t tetrahedron )
        {
            if ( const auto vertex =
                   quarn::detail::snapping_detection( solid, tetrahedron, point ) )
            {
                return solid.polyhedron_vertex( { tetrahedron, *vertex } );
            }
            // Taken before any split, so that the optimisation afterwards covers everything this
            // placement makes.
            const auto first_new = solid.nb_polyhedra();
            // The element the point lies in, in exact terms: splitting it
            // makes no tetrahedron that is not positive. A point just
            // outside the solid goes onto the border facet it faces.
            auto current = tetrahedron;
            for ( index_t step = 0; step < MAX_PLACEMENT_STEPS; step++ )
            {
                // The number of zero signs picks the edit: none splits the tetrahedron, one the
                // facet, two the edge where the facets meet. Splitting the tetrahedron itself at a
                // point lying in one of its facets would make a flat one.
                const auto sides = point_sides( solid, current, point );
                std::optional< local_index_t > outside;
                absl::InlinedVector< local_index_t, 3 > on;
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    if ( sides[f] == SIGN::negative && !outside )
                    {
                        outside = f;
                    }
                    else if ( sides[f] == SIGN::zero )
                    {
                        on.push_back( f );
                    }
                }
                if ( !outside )
                {
                    // Three zeros put the point at a vertex, and four mean a flat tetrahedron;
                    // neither leaves a facet or edge to split, so the last resort below takes
                    // over.
                    if ( on.size() >= 3 )
                    {
                        break;
                    }
                    if ( on.empty() )
                    {
                        return repair_around_new_vertex(
                          modifier.split_tetrahedron( current, point ),
                          first_new );
                    }
                    if ( on.size() == 1 )
                    {
                        return repair_around_new_vertex(
                          modifier.split_facet( { current, on[0] }, point ),
                          first_new );
                    }
                    const auto edge = edge_between_facets( current, on );
                    return repair_around_new_vertex(
                      TetrahedralSolidModifier::SolidSplitInfo{
                        modifier.split_edge( edge, point ) },
                      first_new );
                }
                const PolyhedronFacet facet{ current, *outside };
                if ( const auto adjacent = solid.polyhedron_adjacent( facet ) )
                {
                    // The located tetrahedron may lie merely within 1e-6 of the point; crossing
                    // the facet brings the walk nearer to the one that really holds it.
                    current = *adjacent;
                    continue;
                }
                if ( const auto placed =
                       place_on_border_facet( facet, point, first_new ) )
                {
                    return *placed;
                }
                break;
            }
            // The last resort splits the tetrahedron that was located, not the one where the walk
            // stopped. It may make flat or inverted tetrahedra, which are left to the repairs.
            return repair_around_new_vertex(
              modifier.split_tetrahedron( tetrahedron, point ), first_new );
        }

        // Facet f is opposite vertex f, so the edge shared by two facets joins the two vertices
        // that neither faces: facets 1 and 3 give vertices 0 and 2. The two facets must differ, or
        // three vertices would be written into two places.
        PolyhedronFacetEdge BackgroundSolidInserter::Impl::edge_between_facets(
          index_t tetrahedron, absl::Span< const local_index_t > facets ) const
        {
            std::array< index_t, 2 > ends{ NO_ID, NO_ID };
            index_t nb{ 0 };
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( v != facets[0] && v != facets[1] )
                {
                    ends[nb++] = solid.polyhedron_vertex( { tetrahedron, v } );
                }
            }
            return solid.polyhedron_facet_edge_from_vertices( ends, tetrahedron )
              .value();
        }

        // Moves the point onto the border, first onto the facet and then onto one of its edges,
        // and splits there. Nothing is edited before a validity test has passed, so an empty
        // result leaves the solid as it was for the caller's last resort.
        std::optional< index_t >
        BackgroundSolidInserter::Impl::place_on_border_facet(
          const PolyhedronFacet& facet,
          const Point< 3 >& point,
          index_t first_new )
        {
            const auto triangle = solid.triangle( facet );
            const auto plane = triangle.plane();
            // A triangle squeezed to a line or a point has no plane to project onto.
            if ( !plane )
            {
                return std::nullopt;
            }
            const auto projected =
              std::get< 1 >( point_plane_distance( point, *plane ) );
            if ( is_split_facet_valid( solid, facet, projected ) )
            {
                return repair_around_new_vertex(
                  modifier.split_facet( facet, projected ), first_new );
            }
            const auto vertices = solid.polyhedron_facet_vertices( facet );
            // The projection can miss the triangle or fall too near its rim for a valid split; the
            // edges, taken as vertex pairs 0-1, 1-2 and 2-0, are then tried in turn.
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const std::array< index_t, 2 > ends{ vertices[e],
                                                     vertices[( e + 1 ) % 3] };
                const auto edge =
                  solid.polyhedron_facet_edge_from_vertices( ends,
                                                             facet.polyhedron_id )
                    .value();
                const auto on_edge =
                  quarn::detail::point_segment_closest(
                    point, Segment< 3 >{ solid.point( ends[0] ),
                                         solid.point( ends[1] ) } )
                    .point;
                // The distance is measured from the original point, so the vertex made on the edge
                // is at most 1e-6 from where it was asked for.
                if ( point_point_distance( on_edge, point ) <= INSERTER_EPSILON &&
                     is_split_edge_valid( solid, edge, on_edge ) )
                {
                    return repair_around_new_vertex(
                      TetrahedralSolidModifier::SolidSplitInfo{
                        modifier.split_edge( edge, on_edge ) },
                      first_new );
                }
            }
            return std::nullopt;
        }

        // First removes degeneracies among the tetrahedra of the split, then optimises everything
        // created since first_new, including what that first repair made. Both run under the same
        // constraints, which last for this step.
        index_t BackgroundSolidInserter::Impl::repair_around_new_vertex(
          const TetrahedralSolidModifier::SolidSplitInfo& split,
          index_t first_new )
        {
            BackgroundSolidConstraintModifier::Constraints constraints;
            // Keeps the repairs from moving the inserted vertex away from its point.
            constraints.immuable_vertices.push_back( split.new_vertex );
            BackgroundSolidConstraintModifier constrained{
                { solid, modifier }, builder, std::move( constraints )
            };
            std::vector< index_t > created;
            created.reserve( split.tetrahedra.size() );
            for ( const auto& mapping : split.tetrahedra )
            {
                created.push_back( mapping.new_element );
            }
            epsilon_optimize_background_solid_elements( constrained, created, &epsilon_work );
            // The split made the step's first vertex.
            optimize_step( constrained, first_new, split.new_vertex );
            // Even an immutable vertex is merged when another lies within the repair distance, so
            // the index from the split may no longer be the current one.
            return modifier.updated_vertex( split.new_vertex );
        }

        void BackgroundSolidInserter::Impl::insert_point_set_points_body(
          const PointSet< 3 >& point_set,
          absl::Span< const index_t > points )
        {
            // Checked before the solid is copied, so that a refused call costs little and changes
            // nothing.
            check_inserted_points( point_set, points );
            // A copy of the whole solid, made once per call and used if a failure leaves the solid
            // unsound.
            auto start = call_start();
            const auto id = point_set.id().string();
            ProgressLogger logger{ absl::StrCat( "Insertion of point set ", id,
                                                 ": " ),
                                   static_cast< index_t >( points.size() ) };
            index_t nb_outside{ 0 };
            // Walks start from the element search's tetrahedron and from
            // the vertex placed nearest the point so far.
            auto placed = inserted_vertex_grid( point_set, points );
            for ( std::size_t p = 0; p < points.size(); p++ )
            {
                const auto point = points[p];
                const auto& position = point_set.point( point );
                try
                {
                    if ( const auto tetrahedron = locate_point_in_solid(
                           position, placed.near( position ) ) )
                    {
                        // Marks the size of the solid before this point, so that the check after
                        // it looks at what this placement touched.
                        const auto placement = step_start();
                        const auto vertex =
                          place_located_point( position, *tetrahedron );
                        // The repairs may end without removing every flat
                        // tetrahedron they met.
                        repair_non_positive_tetrahedra( placement );
                        builder.add_macro_vertex_info(
                          point_set.id(), point, vertex );
                        // Recorded at the requested position. The index stays usable in later
                        // rounds because nothing is renumbered until the clean at the end; a merge
                        // is followed when the walk starts from it.
                        placed.record( position, vertex );
                    }
                    else
                    {
                        nb_outside++;
                    }
                }
                catch ( const KernovaException& error )
                {
                    // What the failed placement did is cleaned away with
                    // the rest; the points not placed are reported.
                    clean_solid();
                    // If the solid was restored, the points placed earlier are gone too and the
                    // whole list remains. With 10 points and a failure at position 6, four remain
                    // after a plain clean and all ten after a restore.
                    const auto first_remaining =
                      restore_if_unsound( start ) ? 0 : p;
                    throw BackgroundInsertionException(
                      "insert_point_set", "points",
                      { points.begin() + first_remaining, points.end() },
                      error.what() );
                }
                catch ( ... )
                {
                    // Something other than a refusal, such as a failed allocation: the solid is
                    // tidied as far as possible and the fault passes on unchanged.
                    clean_after_fault( &start );
                    throw;
                }
                logger.increment();
            }
            if ( nb_outside != 0 )
            {
                Logger::info( "Insertion of point set ", id, ": ", nb_outside,
                              " point", nb_outside == 1 ? "" : "s",
                              " outside (not inserted)" );
            }
            // One clean for the whole call: cleaning after each point would renumber the vertices
            // held by the grid.
            clean_solid();
        }

        void BackgroundSolidInserter::Impl::insert_scalar_function_isovalues_body(
          std::string_view attribute_name,
          absl::Span< const double > isovalues )
        {
            auto& attributes = solid.vertex_attribute_manager();
            // Tested first because the call below would otherwise create the missing attribute,
            // filled with zeros, and hide the mistake.
            if ( !attributes.attribute_exists( attribute_name ) )
            {
                throw KernovaException(
                  "[BackgroundMeshInserter:insert_scalar_function_isovalues_"
                  "from_background_solid] Given scalar function does not "
                  "exist in the background mesh solid." );
            }
            auto field =
              attributes.find_or_create_attribute< VariableAttribute, double >(
                attribute_name, 0. );
            for ( const auto isovalue : isovalues )
            {
                if ( !std::isfinite( isovalue ) )
                {
                    throw KernovaException(
                      "[BackgroundSolidInserter::insert_scalar_function_"
                      "isovalues] Non-finite isovalue ",
                      isovalue );
                }
            }
            // Active tetrahedra alone are looked at, as replaced ones take no part in the
            // insertion. The values are checked before any split, since a NaN would compare false
            // everywhere and silently drop crossings.
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                if ( !modifier.is_tetrahedron_active( t ) )
                {
                    continue;
                }
                for ( const auto vertex : solid.polyhedron_vertices( t ) )
                {
                    if ( !std::isfinite( field->value( vertex ) ) )
                    {
                        throw KernovaException(
                          "[BackgroundSolidInserter::insert_scalar_function_"
                          "isovalues] Scalar function ",
                          attribute_name, " is not finite at vertex ", vertex );
                    }
                }
            }
            // The isovalues are treated one after another, each on the solid already split for
            // those before it and each under a new component identifier.
            for ( const auto isovalue : isovalues )
            {
                const uuid component;
                const auto mark = [&]( index_t vertex )
                {
                    // Makes marking repeatable: a vertex is met from many edges and tetrahedra,
                    // but is recorded once per isovalue.
                    if ( !solid.is_vertex_part_of_component_vertices(
                           vertex, component ) )
                    {
                        builder.add_macro_vertex_info( component, NO_ID, vertex );
                        // Storing the isovalue exactly matters for more than the result: the
                        // equality tests below then recognise the vertex, and its edges no longer
                        // seem to cross. An interpolated value off by rounding could be split
                        // again and again.
                        field->set_value( vertex, isovalue );
                    }
                };
                // Splits the first crossing edge away from its ends; true
                // when the tetrahedron has been replaced.
                const auto insert_in_tetrahedron = [&]( index_t tetrahedron )
                {
                    for ( local_index_t f = 0; f < 4; f++ )
                    {
                        for ( local_index_t e = 0; e < 3; e++ )
                        {
                            const PolyhedronFacetEdge edge{ { tetrahedron, f },
                                                            e };
                            const auto vertices =
                              solid.polyhedron_facet_edge_vertices( edge );
                            const auto a = field->value( vertices[0] );
                            const auto c = field->value( vertices[1] );
                            if ( a == isovalue )
                            {
                                mark( vertices[0] );
                            }
                            else if ( c == isovalue )
                            {
                                mark( vertices[1] );
                            }
                            else if ( ( a - isovalue ) * ( c - isovalue ) < 0 )
                            {
                                // The fraction of the way from the first end to the second: with
                                // values 1 and 5 and isovalue 2, (1 - 2) / (1 - 5) = 0.25, a point
                                // made of three quarters of the first end and one quarter of the
                                // second.
                                const auto ratio = ( a - isovalue ) / ( a - c );
                                const auto& pa = solid.point( vertices[0] );
                                const auto& pc = solid.point( vertices[1] );
                                const auto point =
                                  pa * ( 1 - ratio ) + pc * ratio;
                                // A crossing this near an end would leave an edge of 1e-6 or less,
                                // so the end itself is taken and its value changed to the
                                // isovalue.
                                if ( point_point_distance( point, pa ) <=
                                     INSERTER_EPSILON )
                                {
                                    mark( vertices[0] );
                                }
                                else if ( point_point_distance( point, pc ) <=
                                          INSERTER_EPSILON )
                                {
                                    mark( vertices[1] );
                                }
                                else
                                {
                                    mark( modifier.split_edge( edge, point )
                                            .new_vertex );
                                    // The split has replaced this tetrahedron, so its remaining
                                    // edges are not read; the tetrahedra made in its place are
                                    // treated in the next sweep.
                                    return;
                                }
                            }
                        }
                    }
                };
                // Sweeps over what the previous sweep made until one makes nothing. Starting with
                // 100 tetrahedra of which a sweep creates 12 more, the next one covers 100 to 111.
                // The bound is fixed when a sweep begins, and tetrahedra replaced during it are
                // skipped as inactive.
                index_t first{ 0 };
                while ( true )
                {
                    const auto nb = solid.nb_polyhedra();
                    for ( index_t t = first; t < nb; t++ )
                    {
                        if ( modifier.is_tetrahedron_active( t ) )
                        {
                            insert_in_tetrahedron( t );
                        }
                    }
                    first = nb;
                    if ( solid.nb_polyhedra() <= nb )
                    {
                        break;
                    }
                }
            }
            clean_solid();
        }

        // Runs one queue of elements from start to clean-up. It ends with the elements inserted or
        // raises BackgroundInsertionException with those left. Inside a batch it keeps no copy of
        // its own and cleans less often.
        void BackgroundSolidInserter::Impl::process_insertion_queue(
          InserterOrchestrator& orchestrator,
          absl::Span< const index_t > elements,
          std::string_view operation,
          std::string_view element_kind )
        {
            // Refused before the queue starts, so the list comes back whole and the solid is not
            // touched.
            if ( is_work_spent() )
            {
                throw BackgroundInsertionException(
                  operation, element_kind,
                  std::vector< index_t >( elements.begin(), elements.end() ),
                  work_spent_reason() );
            }
            // A copy is made outside a batch only; within one, an unsound solid is signalled to
            // the caller instead of being restored here.
            std::optional< CallStart > start;
            if ( !batch_ )
            {
                start.emplace( call_start() );
            }
            const auto insertion = step_start();
            try
            {
                orchestrator.add_elements( elements );
                orchestrator.process_queue();
                repair_non_positive_tetrahedra( insertion );
            }
            catch ( const KernovaException& error )
            {
                auto remaining = orchestrator.remaining_elements();
                auto reason = orchestrator.refusal_reason( error.what() );
                // The elements inserted before the failure stay, so the tetrahedra they left flat
                // or inverted are still worth a repair. It must come before the clean, which would
                // make the indices in the step's start meaningless.
                try
                {
                    repair_non_positive_tetrahedra( insertion );
                }
                catch ( ... )
                {
                    // The insertion has failed already: what is left is
                    // cleaned and reported with the remaining elements.
                }
                clean_solid();
                batch_cleaned_size_ = solid.nb_polyhedra();
                if ( is_unsound() )
                {
                    if ( batch_ )
                    {
                        // Raised from within a handler, so the catch-all below, which belongs to
                        // the same try, does not intercept it and it reaches the caller of this
                        // method.
                        throw UnsoundBatch{};
                    }
                    // Going back to the copy undoes the elements already inserted, so the whole
                    // list is reported as remaining.
                    restore( std::move( *start ) );
                    remaining.assign( elements.begin(), elements.end() );
                }
                throw BackgroundInsertionException( operation, element_kind,
                                                    std::move( remaining ),
                                                    std::move( reason ) );
            }
            catch ( ... )
            {
                // A fault, not a refusal: raised as it is.
                clean_after_fault( start ? &*start : nullptr );
                batch_cleaned_size_ = solid.nb_polyhedra();
                throw;
            }
            // A batch cleans when the solid has doubled, which keeps its
            // element search near the solid at a cost linear in all.
            if ( !batch_ || solid.nb_polyhedra() >= 2 * batch_cleaned_size_ )
            {
                clean_solid();
                batch_cleaned_size_ = solid.nb_polyhedra();
            }
        }

        // The border vertices are indices into the solid, so the two are saved together and must
        // be put back together.
        auto BackgroundSolidInserter::Impl::call_start() const -> CallStart
        {
            return { solid.clone(), border_facet_vertices };
        }

        // Called while a fault is being handled. Errors raised here are caught inside, so the
        // caller's rethrow still passes on the first fault. A null start means that there is no
        // copy to go back to, as within a batch.
        void BackgroundSolidInserter::Impl::clean_after_fault(
          CallStart* start )
        {
            try
            {
                clean_solid();
                if ( start )
                {
                    restore_if_unsound( *start );
                }
            }
            catch ( ... )
            {
                // The fault raised is the one to report.
            }
        }

        // Judges the solid as it stands; the callers here clean it first, so that replaced
        // elements do not weigh on the verdict.
        bool BackgroundSolidInserter::Impl::is_unsound() const
        {
            return !quarn::detail::check_mesh_invariants(
              solid, {}, nullptr, true );
        }

        // Consumes the copy, which can serve once. The solid object stays the same and receives
        // new contents, so references to it remain usable, but indices taken since the copy was
        // made do not.
        void BackgroundSolidInserter::Impl::restore( CallStart&& start )
        {
            // The editor and builder hold the solid's attributes: they go
            // before the solid's contents are replaced.
            modifier_storage_.reset();
            builder_storage_.reset();
            solid = std::move( *start.solid );
            builder_storage_.emplace( solid );
            modifier_storage_.emplace( solid, *builder_storage_ );
            border_facet_vertices = std::move( start.border_facet_vertices );
        }

        // Returns true when the copy was put back; the start is then empty and every insertion
        // made since it was taken is undone.
        bool BackgroundSolidInserter::Impl::restore_if_unsound(
          CallStart& start )
        {
            if ( !is_unsound() )
            {
                return false;
            }
            restore( std::move( start ) );
            return true;
        }

        // Covers two groups: tetrahedra added since the start, and older ones around vertices
        // added since. Flat tetrahedra count as well as inverted ones. The start must date from
        // after the last clean, since both of its bounds are indices.
        std::vector< index_t >
        BackgroundSolidInserter::Impl::non_positive_tetrahedra(
          const StepStart& start ) const
        {
            std::vector< index_t > found;
            const auto check = [&]( index_t t ) {
                if ( modifier.is_tetrahedron_active( t ) &&
                     tetrahedron_volume_sign( solid.tetrahedron( t ) ) !=
                       SIGN::positive )
                {
                    found.push_back( t );
                }
            };
            for ( index_t t = start.first_tetrahedron; t < solid.nb_polyhedra();
                  t++ )
            {
                check( t );
            }
            for ( index_t v = start.first_vertex; v < solid.nb_vertices(); v++ )
            {
                for ( const auto& around : solid.polyhedra_around_vertex( v ) )
                {
                    // Newer tetrahedra were covered by the first loop.
                    if ( around.polyhedron_id < start.first_tetrahedron )
                    {
                        check( around.polyhedron_id );
                    }
                }
            }
            // An older tetrahedron can touch several new vertices and be found once for each: 40,
            // 12, 40 becomes 12, 40. Sorting also gives the repair the same order on each run.
            std::sort( found.begin(), found.end() );
            found.erase( std::unique( found.begin(), found.end() ), found.end() );
            return found;
        }

        void BackgroundSolidInserter::Impl::repair_non_positive_tetrahedra(
          const StepStart& start )
        {
            // Edits forced by the insertion can leave flat or inverted
            // tetrahedra that no repair queue holds: they are looked for
            // among everything the step made or changed.
            const auto defects = non_positive_tetrahedra( start );
            if ( defects.empty() )
            {
                return;
            }
            // No constraints of its own are set here: nothing is declared immutable for this last
            // repair.
            BackgroundSolidConstraintModifier constrained{
                { solid, modifier }, builder, {}
            };
            epsilon_optimize_background_solid_elements( constrained, defects, &epsilon_work );
            // Searched again from the same start, so that tetrahedra made by the repair are
            // examined too. One that is still flat or inverted makes the step fail instead of
            // being passed on to later ones.
            const auto left = non_positive_tetrahedra( start );
            if ( !left.empty() )
            {
                throw KernovaException( "[BackgroundSolidInserter] Tetrahedron ",
                                        left.front(),
                                        " is not positive after the insertion" );
            }
        }

        // Renumbers the solid, so indices taken earlier are void afterwards; the border vertices
        // kept here are carried over in two stages.
        void BackgroundSolidInserter::Impl::clean_solid()
        {
            // First stage, before the clean: merged vertices are replaced by those that stand for
            // them, in the old numbering. If 8 was merged into 5 and the clean turns 5 into 3, an
            // entry goes from 8 to 5 here and to 3 below.
            for ( auto& vertices : border_facet_vertices )
            {
                for ( auto& vertex : vertices )
                {
                    vertex = modifier.updated_vertex( vertex );
                }
            }
            const auto mappings = modifier.clean();
            for ( auto& vertices : border_facet_vertices )
            {
                for ( auto& vertex : vertices )
                {
                    // An index the mapping does not cover is left as it is.
                    if ( vertex < mappings.vertices.size() )
                    {
                        vertex = mappings.vertices[vertex];
                    }
                }
            }
        }

        // Keeps references to the logger and the inserter, which must outlive the queue.
        BackgroundSolidInserter::Impl::InserterOrchestrator::
          InserterOrchestrator( ProgressLogger& logger,
                                BackgroundSolidInserter::Impl& inserter )
          : logger_( logger ), inserter_( inserter )
        {
        }

        BackgroundSolidInserter::Impl::InserterOrchestrator::
          ~InserterOrchestrator() = default;

        // Lists what is left when the queue stops part way: the element being treated, unless it
        // was just inserted, then those still queued.
        std::vector< index_t > BackgroundSolidInserter::Impl::
          InserterOrchestrator::remaining_elements() const
        {
            std::vector< index_t > remaining;
            const auto& current = current_entry();
            // A stop can come right after a success, while the finished element is still the
            // current one. Comparing it with the last one inserted keeps it off the list.
            if ( current && current != last_inserted_ )
            {
                remaining.push_back( current->element );
            }
            for ( const auto element : queued_elements() )
            {
                // The current element may also have gone back into the queue. With 4 as the
                // current one and 4, 7 queued, the result is 4, 7.
                if ( remaining.empty() || element != remaining.front() )
                {
                    remaining.push_back( element );
                }
            }
            return remaining;
        }

        // Joins why the queue stopped with the latest reason an element was refused. That refusal
        // is not cleared by later successes, so it may concern an element inserted since.
        std::string
        BackgroundSolidInserter::Impl::InserterOrchestrator::refusal_reason(
          std::string_view stop ) const
        {
            if ( last_refusal_.empty() )
            {
                return std::string{ stop };
            }
            return std::string{ stop } + "; last refusal: " + last_refusal_;
        }

        bool BackgroundSolidInserter::Impl::InserterOrchestrator::skip_element(
          const ElementStamp& /*element*/ )
        {
            return false;
        }

        auto BackgroundSolidInserter::Impl::InserterOrchestrator::
          process_element( const ElementStamp& element ) -> ProcessInfo
        {
            auto& solid = inserter_.solid;
            // Raised outside the try below, so it is not taken for the refusal of one element and
            // ends the whole queue.
            if ( inserter_.is_work_spent() )
            {
                // Stops the queue: the element and those queued remain.
                throw KernovaException( inserter_.work_spent_reason() );
            }
            const auto before = solid.nb_polyhedra();
            const auto count_created = [&] {
                // Guards an unsigned subtraction: had the solid shrunk, the difference would wrap
                // to a huge count and spend the bound at once.
                if ( solid.nb_polyhedra() > before )
                {
                    inserter_.created_tetrahedra += solid.nb_polyhedra() - before;
                }
            };
            try
            {
                insert_element( element.element );
            }
            catch ( const KernovaException& error )
            {
                // A refused element may have edited the solid before it failed, and that work
                // counts against the bound as well.
                count_created();
                Logger::debug( "[BackgroundSolidInserter] Element ",
                               element.element, " not inserted: ",
                               error.what() );
                last_refusal_ = error.what();
                // A refusal is handed back with the element instead of being raised, so the others
                // still get their turn. Exceptions of other types are not caught here and end the
                // run as faults.
                return { false, {}, { element.element } };
            }
            count_created();
            logger_.increment();
            // Set after the insertion has succeeded, for remaining_elements to know that the
            // current entry is done.
            last_inserted_ = element;
            return { true, {}, {} };
        }

        bool BackgroundSolidInserter::Impl::InserterOrchestrator::
          stop_quietly_on_limit() const
        {
            return false;
        }

        bool BackgroundSolidInserter::Impl::InserterOrchestrator::
          double_skip_limit() const
        {
            return false;
        }
    } // namespace internal
} // namespace quarn
