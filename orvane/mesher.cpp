/*
 * Collects checked surfaces, builds one model from them and remeshes it until a check of the
 * result finds no problem. Input passes from the explicit modeller through sharp-feature detection
 * to the simplex remesher, and the mappings of the steps are merged so that the result still leads
 * back to the added surfaces. A result with problems leads to finer retries on the same built
 * model, then to a second build with another repair setting, and finally to an exception. The
 * copies in surfaces_ feed the rebuilds and the checks, and their order gives the input numbers
 * used in messages.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/metric_constraints.h>
#include <conversion/add_sharp_features.h>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <numeric>
#include <optional>
#include <orvane/detail/mesher_doubled_triangles.h>
#include <orvane/detail/mesher_element_origins.h>
#include <orvane/detail/mesher_model_check.h>
#include <orvane/detail/mesher_remaining_inputs.h>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <simplex/brep_simplex_remesh.h>
#include <utility>

namespace
{
    /// The remeshing's tolerances are absolute (1e-6): from coordinates of
    /// about 1e10 the rounding of coordinates alone exceeds them, and a
    /// scene no longer meshes as its copy at scale 1.
    constexpr double MESHER_MAX_COORDINATE = 1e9;

    constexpr std::array< char, 3 > MESHER_AXES{ 'x', 'y', 'z' };

    /// Remeshings after the first of a model failing the last check, each
    /// at half the metric of the one before about the points of its faults.
    constexpr quarn::index_t MESHER_NB_REFINED_REMESHINGS = 3;

    // Runs in two passes, so that the range is looked at only once all axes are finite and
    // ordered. A box with x up to 2e9 and an infinite z is thus refused as not finite rather than
    // as out of range.
    void check_mesher_box( const quarn::BoundingBox< 3 >& box )
    {
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            const auto min = box.min().value( c );
            const auto max = box.max().value( c );
            // Tested before the general condition, which would also refuse a NaN but without
            // naming its axis.
            if ( std::isnan( min ) || std::isnan( max ) )
            {
                throw quarn::KernovaException(
                  "[Mesher] The bounding box should be finite and not empty: "
                  "its ",
                  MESHER_AXES[c], " coordinate is not a number (given min ",
                  box.min().string(), " and max ", box.max().string(), ")" );
            }
            // The comparison is strict: a box with min equal to max along one axis has no volume
            // and is refused, as is an inverted one.
            if ( !std::isfinite( min ) || !std::isfinite( max ) ||
                 !( min < max ) )
            {
                throw quarn::KernovaException(
                  "[Mesher] The bounding box should be finite and not empty, "
                  "given min ",
                  box.min().string(),
                  " and max ",
                  box.max().string() );
            }
        }
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // Takes the larger magnitude of the two ends: from -2e9 to 0 is refused, while exactly
            // 1e9 passes.
            if ( std::max( std::fabs( box.min().value( c ) ),
                           std::fabs( box.max().value( c ) ) ) >
                 MESHER_MAX_COORDINATE )
            {
                throw quarn::KernovaException(
                  "[Mesher] The bounding box's coordinates are out of the "
                  "supported range (magnitude up to ",
                  MESHER_MAX_COORDINATE,
                  "), given min ",
                  box.min().string(),
                  " and max ",
                  box.max().string() );
            }
        }
    }

    /// Whether the three points of the triangle are exactly collinear or
    /// repeated.
    bool is_mesher_triangle_flat( const quarn::TriangulatedSurface< 3 >& surface,
                                  quarn::index_t triangle )
    {
        const auto& a = surface.point( surface.polygon_vertex( { triangle, 0 } ) );
        const auto& b = surface.point( surface.polygon_vertex( { triangle, 1 } ) );
        const auto& c = surface.point( surface.polygon_vertex( { triangle, 2 } ) );
        // A triangle in space has no area just when its projections along the three axes all have
        // none, so one nonzero orientation settles it. For (0,0,0), (1,0,0), (0,0,1), the
        // projections along x and z are flat but the one along y is not. The test has no
        // tolerance: a very thin triangle still counts as having an area.
        for ( quarn::local_index_t axis = 0; axis < 3; axis++ )
        {
            if ( quarn::detail::orient2d( a, b, c, axis ) != 0 )
            {
                return false;
            }
        }
        return true;
    }

    /// The first triangle of a piece of the surface (triangles joined
    /// through points at one place) whose triangles all are flat, or NO_ID.
    quarn::index_t mesher_flat_piece_triangle(
      const quarn::TriangulatedSurface< 3 >& surface )
    {
        const auto nb = surface.nb_polygons();
        // A union-find forest over the triangles: each starts as its own piece, and a root is a
        // triangle that is its own parent.
        std::vector< quarn::index_t > parent( nb );
        std::iota( parent.begin(), parent.end(), 0 );
        const auto root = [&parent]( quarn::index_t t ) {
            while ( parent[t] != t )
            {
                // Points t at its grandparent while climbing, which shortens the chain for later
                // lookups without changing the root.
                parent[t] = parent[parent[t]];
                t = parent[t];
            }
            return t;
        };
        // Keyed by place rather than by vertex index, so triangles with separate vertices at the
        // same coordinates are joined too. The value is the first triangle seen there.
        absl::flat_hash_map< quarn::Point< 3 >, quarn::index_t > triangle_at;
        for ( quarn::index_t t = 0; t < nb; t++ )
        {
            for ( quarn::local_index_t v = 0; v < 3; v++ )
            {
                const auto [found, inserted] = triangle_at.try_emplace(
                  surface.point( surface.polygon_vertex( { t, v } ) ), t );
                if ( !inserted )
                {
                    // Links root to root, so whole pieces merge and not just the two triangles. If
                    // triangle 1 shares a point with 0, and 2 shares another with 1, then
                    // parent[1] becomes 0 and parent[2] becomes root(1), also 0. A triangle
                    // repeating its own point links its root to itself, which changes nothing.
                    parent[root( t )] = root( found->second );
                }
            }
        }
        // Filled only after the joining has ended, because roots still change before that. Only
        // the entries at roots are meaningful.
        std::vector< bool > has_area( nb, false );
        for ( quarn::index_t t = 0; t < nb; t++ )
        {
            if ( !is_mesher_triangle_flat( surface, t ) )
            {
                has_area[root( t )] = true;
            }
        }
        for ( quarn::index_t t = 0; t < nb; t++ )
        {
            if ( !has_area[root( t )] )
            {
                return t;
            }
        }
        return quarn::NO_ID;
    }
} // namespace

namespace quarn_orvane
{
    Mesher::Mesher( quarn::BoundingBox< 3 > box ) : box_( std::move( box ) )
    {
        // Both refusals come before the modeller exists, so it is never created for a refused box
        // or without the library.
        if ( !quarn::Library::is_initialized( "QuarnOrvane" ) )
        {
            throw quarn::KernovaException(
              "[Mesher] The library is not initialised: call "
              "QuarnOrvaneLibrary::initialize() first "
              "(QuarnOrvaneLibrary.initialize() in Python)" );
        }
        check_mesher_box( box_ );
        modeler_ = std::make_unique< quarn::BRepExplicitModeler >( box_ );
    }

    // Defined here because the header only declares BRepExplicitModeler, and destroying the
    // unique_ptr to it needs the complete type.
    Mesher::~Mesher() = default;

    // All the checks run before anything is stored, and the modeller takes the surface before
    // surfaces_ does. If the modeller throws, surfaces_ is unchanged and the numbering of the
    // inputs stays as it was.
    void Mesher::add_surface( const quarn::TriangulatedSurface< 3 >& surface )
    {
        if ( surface.nb_polygons() == 0 )
        {
            throw quarn::KernovaException( "[Mesher::add_surface] Surface ",
              surface.id().string(), " has no triangle" );
        }
        // Goes over every vertex, including those that no triangle uses.
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto& point = surface.point( v );
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                if ( std::fabs( point.value( c ) ) > MESHER_MAX_COORDINATE )
                {
                    throw quarn::KernovaException(
                      "[Mesher::add_surface] Vertex ", v, " of surface ",
                      surface.id().string(), " at ", point.string(),
                      " is out of the supported range (magnitude up to ",
                      MESHER_MAX_COORDINATE, ")" );
                }
            }
        }
        const auto flat = mesher_flat_piece_triangle( surface );
        if ( flat != quarn::NO_ID )
        {
            throw quarn::KernovaException(
              "[Mesher::add_surface] Triangle ", flat, " of surface ",
              surface.id().string(),
              " has no area, nor has any triangle joined to it: its points ",
              surface.point( surface.polygon_vertex( { flat, 0 } ) ).string(),
              ", ",
              surface.point( surface.polygon_vertex( { flat, 1 } ) ).string(),
              " and ",
              surface.point( surface.polygon_vertex( { flat, 2 } ) ).string(),
              " are collinear or repeated" );
        }
        modeler_->add_triangulated_surface( surface );
        auto copy = surface.clone();
        // The copy must carry the caller's id: rebuilds feed the modeller from the copies, and the
        // mappings name inputs by id, so another id would break the link to the caller's surfaces.
        quarn::TriangulatedSurfaceBuilder< 3 >::create( *copy )->set_id(
          surface.id() );
        surfaces_.push_back( std::move( copy ) );
    }

    // What one failed try leaves for the following ones. Its position in the list of refinements
    // decides how far the metric is lowered there.
    struct Mesher::RefinedPlaces
    {
        std::unique_ptr< quarn::PointSet< 3 > > points;
        /// The input triangles of a lost part and its rim, if any.
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > lost_triangles;
    };

    Mesher::RefinedPlaces Mesher::refined_places( const detail::RemeshedModelProblems& problems )
    {
        RefinedPlaces refined;
        refined.points = quarn::PointSet< 3 >::create();
        auto points = quarn::PointSetBuilder< 3 >::create( *refined.points );
        for ( const auto& place : problems.places )
        {
            points->create_point( place );
        }
        // Otherwise lost_triangles stays null, which remesh tests before setting a metric on it.
        if ( !problems.lost_triangles.empty() )
        {
            refined.lost_triangles = quarn::TriangulatedSurface< 3 >::create();
            auto triangles =
              quarn::TriangulatedSurfaceBuilder< 3 >::create( *refined.lost_triangles );
            for ( const auto& triangle : problems.lost_triangles )
            {
                // Each triangle gets three points of its own, even where neighbours share a
                // corner, so its indices follow from the first: the second triangle uses 3, 4 and
                // 5.
                const auto first = triangles->create_point( triangle[0] );
                triangles->create_point( triangle[1] );
                triangles->create_point( triangle[2] );
                triangles->create_triangle( { first, first + 1, first + 2 } );
            }
        }
        return refined;
    }

    // Runs at most two rounds of build and remeshing, the second only when the first ends in a
    // refusal. An exception from the first round goes straight to the caller.
    std::tuple< quarn::BRep, quarn::ModelGenericMapping >
    Mesher::build_and_mesh( const MesherOptions& options )
    {
        if ( surfaces_.empty() )
        {
            throw quarn::KernovaException(
              "[Mesher::build_and_mesh] No surface was added: nothing to mesh" );
        }
        quarn::detail::check_sharp_feature_angle( options.sharp_feature_angle );
        check_target( options.target_element_edge_length );
        // Shared by both rounds: the second overwrites it only when it ends in a refusal of its
        // own, so after an exception there it still holds the problems of the first.
        detail::RemeshedModelProblems refused;
        {
            // Built once: every remeshing starts from the same model.
            const auto built_model = build_model( false );
            if ( auto meshed = remesh_until_sound( built_model, options, refused ) )
            {
                return std::move( *meshed );
            }
        }
        quarn::Logger::warn( "[Mesher] The remeshed model is not sound after the last try: "
                             "building the model again, every group try repairing its "
                             "background around each edit" );
        // Covers the build as well as the remeshing. Only KernovaException is turned into the
        // first refusal; other exceptions pass through.
        try
        {
            const auto built_model = build_model( true );
            if ( auto meshed = remesh_until_sound( built_model, options, refused ) )
            {
                return std::move( *meshed );
            }
        }
        catch ( const quarn::KernovaException& exception )
        {
            // The first model was built and remeshed: its refusal stands
            // rather than the second build's own.
            quarn::Logger::warn( "[Mesher] Building and remeshing the model again failed: ",
                                 exception.what() );
        }
        // A refused remeshing lists its problems: this raises.
        detail::raise_remeshed_model_problems( refused );
        // Ends the function with an exception even if the call above returns, so that no path
        // leaves without a result.
        throw quarn::KernovaException( "[Mesher] The remeshed model is not sound" );
    }

    void Mesher::check_target( double target )
    {
        // Written as a negated comparison so that NaN is refused too. Infinity passes the
        // comparison and is stopped by the second test; MINIMAL_TARGET itself is accepted.
        if ( !( target >= MINIMAL_TARGET ) || !std::isfinite( target ) )
        {
            throw quarn::KernovaException(
              "[Mesher::build_and_mesh] The target edge length should be finite and at "
              "least ",
              MINIMAL_TARGET, " (ten times the 1e-6 tolerance of the build and the "
              "remeshing), provided ",
              target );
        }
    }

    // Each turn starts again from built_model with all the refinements gathered so far, never from
    // the previous remeshed model. The plain remeshing runs at most four times, for remeshing 0 to
    // 3, and the loop ends only through a return or an exception.
    std::optional< std::tuple< quarn::BRep, quarn::ModelGenericMapping > >
    Mesher::remesh_until_sound( const quarn::ModelFromMeshes< quarn::BRep >& built_model,
                                const MesherOptions& options,
                                detail::RemeshedModelProblems& refused ) const
    {
        std::vector< RefinedPlaces > refined;
        detail::RemeshedModelProblems last_problems;
        bool repair_crossings{ false };
        for ( quarn::index_t remeshing = 0;; remeshing++ )
        {
            // Cannot hold on the first turn, as the flag is set only after a plain try has shown
            // crossings.
            if ( repair_crossings )
            {
                // A try that repairs the crossings is returned when sound;
                // otherwise the try without the repair goes on as before.
                try
                {
                    auto repaired = remesh( built_model, options, refined, true );
                    // The problems of a repaired try are dropped: only the plain try below adds
                    // refinements or feeds the refusal.
                    if ( remeshed_problems( repaired, options ).problems.empty() )
                    {
                        return repaired;
                    }
                    quarn::Logger::warn(
                      "[Mesher] The remeshed model with its crossings repaired is "
                      "not sound: remeshing again without the repair" );
                }
                catch ( const std::exception& exception )
                {
                    quarn::Logger::warn( "[Mesher] Repairing the crossings failed: ",
                                         exception.what(),
                                         ": remeshing again without the repair" );
                }
            }
            std::optional< std::tuple< quarn::BRep, quarn::ModelGenericMapping > > built;
            try
            {
                built.emplace( remesh( built_model, options, refined, false ) );
            }
            catch ( const quarn::KernovaException& exception )
            {
                // The first try has no earlier problems to report, so its exception goes on to
                // build_and_mesh.
                if ( remeshing == 0 )
                {
                    throw;
                }
                // A finer try that fails (its size bound, the remesher) ends
                // in the soundness refusal it was meant to avoid.
                quarn::Logger::warn( "[Mesher] Remeshing again failed: ",
                                     exception.what() );
                // Not empty here: a turn after the first is reached only once the one before has
                // stored its problems.
                refused = std::move( last_problems );
                return std::nullopt;
            }
            auto problems = remeshed_problems( *built, options );
            if ( problems.problems.empty() )
            {
                return built;
            }
            // The edge length the next try would use: with a target of 0.8, it is 0.4 after the
            // first try, then 0.2, then 0.1.
            const auto finer = std::ldexp( options.target_element_edge_length,
                                           -static_cast< int >( remeshing + 1 ) );
            // Stops when the tries are used up, when there is no point to refine about, or when
            // the next length falls to the tolerance. Even the smallest target, 1e-5, allows the
            // three retries: 5e-6, 2.5e-6 and 1.25e-6 all stay above 1e-6.
            if ( remeshing == MESHER_NB_REFINED_REMESHINGS || problems.places.empty()
                 || !( finer > quarn::GLOBAL_EPSILON ) )
            {
                refused = std::move( problems );
                return std::nullopt;
            }
            refined.push_back( refined_places( problems ) );
            // Once set, it stays set for the rest of the loop, even if a later try shows no
            // crossing.
            repair_crossings = repair_crossings || problems.has_crossings;
            quarn::Logger::warn( "[Mesher] The remeshed model is not sound (",
                                 problems.problems.size(), " problems, the first: ",
                                 problems.problems.front(), "): remeshing again at ",
                                 std::ldexp( 1., -static_cast< int >( remeshing + 1 ) ),
                                 " x the target about their ", problems.places.size(),
                                 " points" );
            // Kept in case the next try throws. The move has to come last, since refined_places
            // and the warning still read the problems.
            last_problems = std::move( problems );
        }
    }

    // Merges two checks into one list, with the model's own problems first, so these lead the
    // messages. The crossing flag comes from the model check and the lost triangles from the input
    // check.
    detail::RemeshedModelProblems Mesher::remeshed_problems(
      const std::tuple< quarn::BRep, quarn::ModelGenericMapping >& built,
      const MesherOptions& options ) const
    {
        auto problems = detail::remeshed_model_problems( std::get< 0 >( built ) );
        auto lost = detail::lost_input_problems( std::get< 0 >( built ), surfaces_, box_,
                                                 options.target_element_edge_length );
        problems.problems.insert(
          problems.problems.end(), lost.problems.begin(), lost.problems.end() );
        problems.places.insert( problems.places.end(), lost.places.begin(), lost.places.end() );
        problems.lost_triangles = std::move( lost.lost_triangles );
        return problems;
    }

    quarn::ModelFromMeshes< quarn::BRep > Mesher::build_model( bool around_each_edit )
    {
        // The first build uses the modeller that add_surface filled; a later one fills a new
        // modeller from the copies. It replaces the old one only once every surface is in, so an
        // exception on the way leaves modeler_ as it was.
        if ( modeler_used_ )
        {
            // The last build edited the modeller's copies: start again from
            // the surfaces as they were added.
            auto modeler = std::make_unique< quarn::BRepExplicitModeler >( box_ );
            for ( const auto& surface : surfaces_ )
            {
                modeler->add_triangulated_surface( *surface );
            }
            modeler_ = std::move( modeler );
        }
        // Set before the build, so that a build that throws also counts as having used the
        // modeller.
        modeler_used_ = true;
        modeler_->repair_every_try_around_each_edit( around_each_edit );
        try
        {
            auto built = modeler_->build();
            detail::check_built_inputs( built.mappings.component_mapping, surfaces_ );
            return built;
        }
        catch ( quarn::BRepExplicitModelerRemainingException& error )
        {
            // The text has to be made before the exception is moved from below, as it reads the
            // model and elements held there.
            const auto involved = detail::remaining_inputs_text( error, surfaces_ );
            if ( involved.empty() )
            {
                // With nothing to add, the original exception goes on with its message unchanged.
                throw;
            }
            throw quarn::BRepExplicitModelerRemainingException{
                std::move( error ), " Involved: " + involved
            };
        }
    }

    // Works on the model returned by add_sharp_features, so the same built model can serve every
    // try.
    std::tuple< quarn::BRep, quarn::ModelGenericMapping > Mesher::remesh(
      const quarn::ModelFromMeshes< quarn::BRep >& built,
      const MesherOptions& options,
      const std::vector< RefinedPlaces >& refined,
      bool repair_crossings ) const
    {
        quarn::ModelMappings merged;
        quarn::BRepRemeshResult remeshed;
        {
            auto sharp = quarn::add_sharp_features(
              built.model, options.sharp_feature_angle );
            // Chains the mapping from the inputs to the built model with the one to the model with
            // sharp features. It is declared outside the block because the last merge still needs
            // it.
            merged = quarn::detail::merge_mappings( built.mappings, sharp.mappings );
            detail::delete_mesher_element_origins( sharp.model );
            detail::check_built_model( sharp.model );
            quarn::BRepMetricConstraints constraints{ sharp.model };
            constraints.set_default_metric(
              options.target_element_edge_length );
            for ( std::size_t r = 0; r < refined.size(); r++ )
            {
                // Entry r gets the target divided by 2 to the power r + 1: with a target of 1 and
                // two entries, the first gets 0.5 and the second 0.25. The order of the list
                // therefore has to stay the order of the tries.
                const auto value = std::ldexp( options.target_element_edge_length,
                                               -static_cast< int >( r + 1 ) );
                constraints.set_point_set_metric( *refined[r].points, value );
                if ( refined[r].lost_triangles )
                {
                    constraints.set_triangulated_surface_metric(
                      *refined[r].lost_triangles, value );
                }
            }
            const auto& metric = constraints.build_metric();
            // Takes over sharp.model, so the checks and the metric that read it must come before
            // this call.
            remeshed = quarn::detail::simplex_remesh(
              std::move( sharp.model ),
              metric,
              { false, true, repair_crossings, true, true, false } );
        }
        auto mapping = quarn::detail::merge_mappings( merged.component_mapping,
                                                      remeshed.mapping );
        // Needs the finished mapping to find the inputs of each copy, and comes before the return
        // so that the soundness check sees the model after the splits.
        detail::split_doubled_triangles( remeshed.model, mapping, surfaces_ );
        return { std::move( remeshed.model ), std::move( mapping ) };
    }
} // namespace quarn_orvane
