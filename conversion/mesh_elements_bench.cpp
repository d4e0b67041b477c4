/*
 * Times the conversions between meshes and models, the topology rebuild, the search for facets
 * between regions and the cut of a solid, on a cube of about a million tetrahedra and a square of
 * about a million triangles. The cube and the one-block model are built once, on first use, and
 * shared by the benchmarks, which clone what they need to change. Benchmarks with an argument turn
 * it into a limit on the TBB threads. Cloning and destruction inside the loops are kept out of the
 * timing by pausing the timer around them.
 */
#include <algorithm>
#include <benchmark/benchmark.h>
#include <conversion/brep_topology_rebuilder.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/bench_tools.h>
#include <conversion/testing/mesh_fixtures.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/split_along_solid_facets.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/convert_brep_into_solid.h>
#include <kernova/model/section.h>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <vector>

namespace
{
    using namespace quarn;
    using namespace quarn::bench;

    /// 6 x 56^3 = 1,053,696 tetrahedra; even, so that the middle planes
    /// are cell planes.
    constexpr index_t CUBE = 56;

    /// The tetrahedral cube with the polyhedron attribute "region" telling
    /// its octant (8 regions split by the three middle planes).
    const TetrahedralSolid< 3 >& regions_cube()
    {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid. Callers get it const and clone it to change it.
        static const auto solid = []
        {
            // Done before the first mesh is created. The one-block model is made from this cube,
            // so it needs no call of its own.
            ConversionModelLibrary::initialize();
            auto cube = tetrahedral_cube( CUBE, 1 );
            auto region = cube->polyhedron_attribute_manager()
                            .find_or_create_attribute< VariableAttribute,
                                                       double >( "region", 0 );
            for ( index_t p = 0; p < cube->nb_polyhedra(); p++ )
            {
                const auto centre = cube->polyhedron_barycenter( p );
                double value = 0;
                for ( index_t axis = 0; axis < 3; axis++ )
                {
                    // One bit per axis gives values 0 to 7: a barycentre at (0.7, 0.2, 0.9) gives
                    // 1 + 0 + 4 = 5. No tetrahedron crosses a middle plane, so the barycentre
                    // speaks for the whole cell.
                    value += centre.value( axis ) > 0.5 ? 1 << axis : 0;
                }
                region->set_value( p, value );
            }
            return cube;
        }();
        return *solid;
    }

    /// The facets between polyhedra of the solid, each once, in the plane
    /// z = 0.5.
    std::vector< PolyhedronFacet > middle_plane( const SolidMesh< 3 >& solid )
    {
        std::vector< PolyhedronFacet > facets;
        for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            for ( local_index_t f = 0; f < solid.nb_polyhedron_facets( p );
                  f++ )
            {
                const auto adjacent = solid.polyhedron_adjacent( { p, f } );
                // A facet between two polyhedra is met from both; the one with the lower index
                // keeps it. A facet on the border has no adjacent polyhedron and is dropped.
                if ( !adjacent || *adjacent < p )
                {
                    continue;
                }
                const auto vertices = solid.polyhedron_facet_vertices( { p, f } );
                if ( std::all_of( vertices.begin(),
                                  vertices.end(),
                                  [&solid]( index_t v ) {
                                      // Compared without a tolerance, which relies on a layer of
                                      // vertices lying at z = 0.5. On the cube this gives 56 x 56
                                      // squares of two triangles, 6,272 facets.
                                      return solid.point( v ).value( 2 ) == 0.5;
                                  } ) )
                {
                    facets.push_back( { p, f } );
                }
            }
        }
        return facets;
    }

    void solid_elements_into_brep( benchmark::State& state )
    {
        const auto& cube = regions_cube();
        auto tagged = cube.clone();
        // Found once, before the loop, so that the search is not part of the measured conversion.
        const auto surface_facets =
          surface_facets_from_attribute( *tagged, "region" );
        // The limit holds as long as this object lives, so it must stay in the scope of the whole
        // loop.
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        std::int64_t peak{ 0 };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            // The conversion takes a mesh it may modify; a new clone keeps one iteration from
            // affecting the next.
            auto solid = tagged->clone();
            state.ResumeTiming();
            // Created after the clone and read before anything is destroyed. The highest value
            // over the iterations is reported.
            PeakMemory memory;
            auto result =
              convert_solid_elements_into_brep( *solid, {}, {}, surface_facets );
            peak = std::max( peak, memory.peak() );
            nb_blocks = result.brep.nb_blocks();
            state.PauseTiming();
            {
                // Moved into an inner scope so that its destructor runs while the timer is paused;
                // left to the end of the loop body, it would be timed.
                auto dropped = std::move( result );
                solid.reset();
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] = cube.nb_polyhedra();
        state.counters["surface_facets"] =
          static_cast< double >( surface_facets.size() );
        state.counters["blocks"] = nb_blocks;
        state.counters["peak_bytes_per_tetrahedron"] =
          static_cast< double >( peak ) / cube.nb_polyhedra();
    }
    // Wall time is used because the work is spread over TBB threads, which the CPU time of the
    // calling thread would miss. The iteration count is fixed, as a single run is long.
    BENCHMARK( solid_elements_into_brep )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    void facets_from_attribute( benchmark::State& state )
    {
        auto solid = regions_cube().clone();
        // Done before the loop, so that creating the facets is not timed with the search.
        solid->enable_facets();
        index_t nb_facets{ 0 };
        for ( auto _ : state )
        {
            nb_facets = static_cast< index_t >(
              surface_facets_from_attribute( *solid, "region" ).size() );
        }
        state.counters["surface_facets"] = nb_facets;
    }
    // Without an argument or an iteration count, this one runs with the default parallelism and
    // the library picks the number of iterations.
    BENCHMARK( facets_from_attribute )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// The cube in one meshed block, with the vertex attribute "f" of
    /// doubles on its block mesh.
    const BRep& one_block_model()
    {
        static const auto model = []
        {
            auto solid = regions_cube().clone();
            // With no marked facets, the eight regions of the attribute do not divide the result:
            // it stays one block.
            auto result = convert_solid_elements_into_brep( *solid, {}, {}, {} );
            for ( const auto& block : result.brep.blocks() )
            {
                const auto& mesh = block.mesh();
                auto attribute = mesh.vertex_attribute_manager()
                                   .find_or_create_attribute< VariableAttribute,
                                                              double >( "f", 0 );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto& point = mesh.point( v );
                    // Linear in the position, x + 2y + 3z, so that each axis weighs differently:
                    // the point (0.5, 0, 1) gets 3.5.
                    attribute->set_value( v,
                                          point.value( 0 ) + 2 * point.value( 1 )
                                            + 3 * point.value( 2 ) );
                }
            }
            // The move is written out because a member of a local variable is not moved implicitly
            // on return.
            return std::move( result.brep );
        }();
        return model;
    }

    void topology_rebuild( benchmark::State& state )
    {
        const auto& model = one_block_model();
        const auto& block = *model.blocks().begin();
        const auto plane = middle_plane( block.mesh() );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            // Made anew in each iteration, so its construction and the recording of the facets are
            // timed with the rebuild. The model is const here and needs no clone.
            BRepTopologyRebuilder rebuilder{ model };
            rebuilder.add_block_facets_to_topology( block, plane );
            auto result = rebuilder.rebuild();
            nb_blocks = result.brep.nb_blocks();
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] = block.mesh().nb_polyhedra();
        state.counters["recorded_facets"] =
          static_cast< double >( plane.size() );
        state.counters["blocks"] = nb_blocks;
    }
    BENCHMARK( topology_rebuild )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    void brep_into_solid( benchmark::State& state )
    {
        const auto& model = one_block_model();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        for ( auto _ : state )
        {
            auto converted = convert_brep_into_solid( model );
            state.PauseTiming();
            {
                // Only the conversion is timed; freeing the solid is not.
                auto dropped = std::move( converted );
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] =
          model.blocks().begin()->mesh().nb_polyhedra();
    }
    BENCHMARK( brep_into_solid )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// The cut of the middle plane (6,272 facets) through the cube, with
    /// its edges and facets enabled.
    void split_along_solid_facets( benchmark::State& state )
    {
        auto solid = regions_cube().clone();
        // Enabled before the clones are made, so that the cut also has to keep the edges and
        // facets up to date.
        solid->enable_edges();
        solid->enable_facets();
        // Found on the original and used on the copies: the polyhedron and facet indices are the
        // same in a clone.
        const auto plane = middle_plane( *solid );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto copy = solid->clone();
            auto builder = SolidMeshBuilder< 3 >::create( *copy );
            state.ResumeTiming();
            auto mapping = detail::SplitAlongSolidFacets{ *copy, *builder }
                             .split_solid_along_facets( plane );
            state.PauseTiming();
            {
                auto dropped = std::move( mapping );
                // Reset before the mesh, which the builder refers to.
                builder.reset();
                copy.reset();
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] = solid->nb_polyhedra();
        state.counters["cut_facets"] = static_cast< double >( plane.size() );
    }
    BENCHMARK( split_along_solid_facets )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// 2 x 707^2 = 999,698 triangles of [0, 1]^2, with 10 lines across it
    /// along the rows 64 k.
    void surface_elements_into_section( benchmark::State& state )
    {
        constexpr index_t n = 707;
        ConversionModelLibrary::initialize();
        const auto square = conversion_fixtures::sheet< 2 >( 0, 1, n );
        square->enable_edges();
        std::vector< index_t > lines;
        for ( index_t k = 1; k <= 10; k++ )
        {
            // A row has n + 1 = 708 vertices, so row 64 starts at vertex 45,312 and row 640 at
            // 453,120. All ten rows lie strictly inside the square, and each gives 707 edges,
            // 7,070 in total.
            const auto row = 64 * k * ( n + 1 );
            for ( index_t i = 0; i < n; i++ )
            {
                // Needs the edges enabled above. value() throws if the two vertices share no edge,
                // so a fixture with another vertex numbering fails here rather than timing other
                // lines.
                lines.push_back(
                  square->edges()
                    .edge_from_vertices( { row + i, row + i + 1 } )
                    .value() );
            }
        }
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        index_t nb_surfaces{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto mesh = square->clone();
            state.ResumeTiming();
            // The edge indices were read on the original square and are used on its clone, which
            // numbers its edges alike.
            auto result = convert_surface_elements_into_section( *mesh, {}, lines );
            nb_surfaces = result.section.nb_surfaces();
            state.PauseTiming();
            {
                auto dropped = std::move( result );
                mesh.reset();
            }
            state.ResumeTiming();
        }
        state.counters["triangles"] = square->nb_polygons();
        state.counters["line_edges"] = static_cast< double >( lines.size() );
        state.counters["surfaces"] = nb_surfaces;
    }
    BENCHMARK( surface_elements_into_section )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );
} // namespace
