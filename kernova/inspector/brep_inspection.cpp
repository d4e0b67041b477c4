/*
 * Checks a boundary model for elements that are too small or flat, for vertices, edges and facets
 * joined in a non-manifold way, and for surface polygons that cross. The first two checks walk the
 * components in turn and gather issues per component id. The third numbers the surface polygons as
 * fans of triangles, gives their boxes and an exact pair test to a search, and maps the triangle
 * pairs found back to polygons. Unique vertices tie the meshes of different components together.
 * The model is only read, and it must outlive the inspectors, which hold a reference to it.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>
#include <algorithm>
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/inspector/detail/self_box_pairs.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_inspection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>

namespace quarn
{
    namespace
    {
        // Sums over the components of one collection; an empty map gives 0, so the totals need no
        // special case.
        template< typename Map >
        index_t nb_map_issues( const Map& map )
        {
            index_t result{ 0 };
            for ( const auto& [id, issues] : map )
            {
                result += issues.nb_issues();
            }
            return result;
        }

        // Issues are counted before they are forwarded, since the map may move from them. An
        // existing entry is not replaced by emplace, so an id has to come only once per map.
        template< typename Map, typename Issues >
        void add_if_any( Map& map, const uuid& id, Issues&& issues )
        {
            if ( issues.nb_issues() > 0 )
            {
                map.emplace( id, std::forward< Issues >( issues ) );
            }
        }

        // True as soon as one edge is no longer than GLOBAL_EPSILON. Tetrahedra then get a second
        // test on their smallest height, which finds flat ones whose edges are all long.
        bool is_polyhedron_degenerated( const SolidMesh< 3 >& mesh,
                                        index_t polyhedron )
        {
            const auto vertices = mesh.polyhedron_vertices( polyhedron );
            double longest{ 0 };
            // Facets are walked as closed loops, the modulo joining the last vertex to the first.
            // An edge comes back with each facet that holds it, which does not change the answer.
            for ( const auto& facet : mesh.polyhedron_facets_vertices( polyhedron ) )
            {
                for ( std::size_t v = 0; v < facet.size(); v++ )
                {
                    const auto length = point_point_distance(
                      mesh.point( facet[v] ),
                      mesh.point( facet[( v + 1 ) % facet.size()] ) );
                    if ( length <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                    longest = std::max( longest, length );
                }
            }
            // The height formula below holds for tetrahedra; other polyhedra are judged on their
            // edge lengths alone.
            if ( vertices.size() != 4 )
            {
                return false;
            }
            // Smallest height: 3 volume / largest facet area.
            double largest_area{ 0 };
            // Facet f is the one opposite vertex f, made of the three others: f = 2 takes vertices
            // 3, 0 and 1.
            for ( local_index_t f = 0; f < 4; f++ )
            {
                const Triangle< 3 > facet{ mesh.point( vertices[( f + 1 ) % 4] ),
                                           mesh.point( vertices[( f + 2 ) % 4] ),
                                           mesh.point( vertices[( f + 3 ) % 4] ) };
                largest_area = std::max( largest_area, triangle_area( facet ) );
            }
            const Tetrahedron tetrahedron{ mesh.point( vertices[0] ),
                                           mesh.point( vertices[1] ),
                                           mesh.point( vertices[2] ),
                                           mesh.point( vertices[3] ) };
            // Multiplying by the area instead of dividing by it avoids a division by zero: when
            // all areas and the volume are 0, 0 <= 0 reports the tetrahedron. For a unit corner,
            // volume 1/6 and largest area 0.866 stand for a height of 0.577.
            return 3. * tetrahedron_volume( tetrahedron )
                   <= GLOBAL_EPSILON * largest_area;
        }
    } // namespace

    index_t BRepMeshesDegenerationInspectionResult::nb_issues() const
    {
        return nb_map_issues( degenerated_edges )
               + nb_map_issues( degenerated_polygons )
               + nb_map_issues( degenerated_polyhedra );
    }

    BRepComponentMeshesDegeneration::BRepComponentMeshesDegeneration(
      const BRep& model )
      : model_( model )
    {
    }

    // Lines, surfaces and blocks each fill their own map. The issues hold element indices local to
    // one component mesh, so they mean something only together with the id that keys the map.
    BRepMeshesDegenerationInspectionResult
      BRepComponentMeshesDegeneration::inspect_elements_degeneration() const
    {
        BRepMeshesDegenerationInspectionResult result;
        for ( const auto& line : model_.lines() )
        {
            const auto& mesh = line.mesh();
            InspectionIssues< index_t > issues{ absl::StrCat(
              "Degenerated edges of line ", line.id().string() ) };
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                const auto& vertices = mesh.edge_vertices( e );
                // Equality counts as degenerated, as it does for the polyhedron edges above.
                if ( point_point_distance( mesh.point( vertices[0] ),
                                           mesh.point( vertices[1] ) )
                     <= GLOBAL_EPSILON )
                {
                    issues.add_issue(
                      e, absl::StrCat( "Edge ", e, " is degenerated" ) );
                }
            }
            add_if_any( result.degenerated_edges, line.id(), std::move( issues ) );
        }
        for ( const auto& surface : model_.surfaces() )
        {
            auto issues =
              SurfaceMeshDegeneration< 3 >{ surface.mesh() }.degenerated_polygons();
            // The surface check is given just the mesh, so the description naming the surface is
            // set here.
            issues.description = absl::StrCat(
              "Degenerated polygons of surface ", surface.id().string() );
            add_if_any(
              result.degenerated_polygons, surface.id(), std::move( issues ) );
        }
        for ( const auto& block : model_.blocks() )
        {
            const auto& mesh = block.mesh();
            InspectionIssues< index_t > issues{ absl::StrCat(
              "Degenerated polyhedra of block ", block.id().string() ) };
            for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                if ( is_polyhedron_degenerated( mesh, p ) )
                {
                    issues.add_issue(
                      p, absl::StrCat( "Polyhedron ", p, " is degenerated" ) );
                }
            }
            add_if_any(
              result.degenerated_polyhedra, block.id(), std::move( issues ) );
        }
        return result;
    }

    // The two edge collections count different things: the first the polygons around an edge of
    // one mesh, the last the mesh edges lying on one pair of unique vertices.
    index_t BRepMeshesManifoldInspectionResult::nb_issues() const
    {
        return nb_map_issues( meshes_non_manifold_vertices )
               + nb_map_issues( meshes_non_manifold_edges )
               + nb_map_issues( meshes_non_manifold_facets )
               + brep_non_manifold_edges.nb_issues();
    }

    BRepComponentMeshesManifold::BRepComponentMeshesManifold( const BRep& model )
      : model_( model )
    {
    }

    // Surfaces come first, for the checks within each mesh and for the tally of mesh edges per
    // pair of unique vertices. Lines then give the pairs on which several surface edges may meet,
    // and blocks are checked for their facets. Findings are sorted before they become issues,
    // because hash containers have no stable order.
    BRepMeshesManifoldInspectionResult
      BRepComponentMeshesManifold::inspect_brep_manifold() const
    {
        BRepMeshesManifoldInspectionResult result;
        result.brep_non_manifold_edges.description =
          "Unique vertex pairs of surface edges met more than once off lines";
        using UniquePair = std::array< index_t, 2 >;
        // Gives an edge the same key from both ends: (7, 3) and (3, 7) become {3, 7}.
        const auto sorted = []( index_t a, index_t b ) {
            return a < b ? UniquePair{ a, b } : UniquePair{ b, a };
        };
        // Distinct mesh edges of the surfaces per unique-vertex pair.
        absl::flat_hash_map< UniquePair, index_t > surface_edges;
        for ( const auto& surface : model_.surfaces() )
        {
            const auto& mesh = surface.mesh();
            add_if_any( result.meshes_non_manifold_vertices, surface.id(),
                        SurfaceMeshVertexManifold< 3 >{ mesh }
                          .non_manifold_vertices() );
            add_if_any( result.meshes_non_manifold_edges, surface.id(),
                        SurfaceMeshEdgeManifold< 3 >{ mesh }.non_manifold_edges() );
            // A set, because an edge inside the surface is met from both of its polygons and would
            // otherwise count twice. Its keys are mesh vertices, not unique ones: two separate
            // mesh edges of one surface on the same unique pair must stay two.
            absl::flat_hash_set< UniquePair > mesh_edges;
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    const auto vertices = mesh.polygon_edge_vertices( { p, e } );
                    mesh_edges.insert( sorted( vertices[0], vertices[1] ) );
                }
            }
            for ( const auto& vertices : mesh_edges )
            {
                const auto first = model_.unique_vertex(
                  { surface.component_id(), vertices[0] } );
                const auto second = model_.unique_vertex(
                  { surface.component_id(), vertices[1] } );
                // An end without a unique vertex cannot be matched with other components, so such
                // an edge stays out of the tally.
                if ( first != NO_ID && second != NO_ID )
                {
                    // A new entry starts at 0. The pair is sorted again because unique vertices
                    // need not follow the mesh order: mesh pair {1, 2} may map to 9 and 4.
                    surface_edges[sorted( first, second )]++;
                }
            }
        }
        // Pairs holding NO_ID may enter this set without effect, as surface_edges has none to look
        // up.
        absl::flat_hash_set< UniquePair > line_edges;
        for ( const auto& line : model_.lines() )
        {
            const auto& mesh = line.mesh();
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                const auto& vertices = mesh.edge_vertices( e );
                line_edges.insert(
                  sorted( model_.unique_vertex( { line.component_id(), vertices[0] } ),
                          model_.unique_vertex( { line.component_id(), vertices[1] } ) ) );
            }
        }
        std::vector< UniquePair > non_manifold;
        for ( const auto& [pair, count] : surface_edges )
        {
            // Two surfaces meeting along a line give a count of 2 but are let through by the line.
            // The border of a single surface, met by nothing else, counts 1.
            if ( count > 1 && !line_edges.contains( pair ) )
            {
                non_manifold.push_back( pair );
            }
        }
        // Puts the pairs in ascending order, so that the report does not depend on the hash map's
        // iteration order.
        std::sort( non_manifold.begin(), non_manifold.end() );
        for ( const auto& pair : non_manifold )
        {
            result.brep_non_manifold_edges.add_issue(
              pair, absl::StrCat( "Unique vertices ", pair[0], " and ", pair[1],
                                  " are joined by ", surface_edges.at( pair ),
                                  " surface edges and no line" ) );
        }
        for ( const auto& block : model_.blocks() )
        {
            const auto& mesh = block.mesh();
            // Keyed by sorted vertices, so that two polyhedra seeing a facet from opposite sides
            // agree: (4, 9, 2) and (2, 9, 4) both count for {2, 4, 9}.
            absl::flat_hash_map< std::vector< index_t >, index_t > facets;
            for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                for ( const auto& facet : mesh.polyhedron_facets_vertices( p ) )
                {
                    std::vector< index_t > key( facet.begin(), facet.end() );
                    std::sort( key.begin(), key.end() );
                    facets[key]++;
                }
            }
            std::vector< std::vector< index_t > > found;
            for ( const auto& [facet, count] : facets )
            {
                // A facet on the border belongs to one polyhedron and an inner one to two; from
                // three on it is non-manifold.
                if ( count > 2 )
                {
                    found.push_back( facet );
                }
            }
            std::sort( found.begin(), found.end() );
            InspectionIssues< std::vector< index_t > > issues{ absl::StrCat(
              "Non manifold facets of block ", block.id().string() ) };
            for ( auto& facet : found )
            {
                // Built before the facet is moved into the issue: the count is looked up with the
                // facet as key, and arguments of a single call have no fixed order.
                auto message = absl::StrCat( "Facet of ", facets.at( facet ),
                                             " polyhedra" );
                issues.add_issue( std::move( facet ), std::move( message ) );
            }
            add_if_any(
              result.meshes_non_manifold_facets, block.id(), std::move( issues ) );
        }
        return result;
    }

    // Nothing is prepared here: each query below builds its own fans, so calling both repeats that
    // work.
    ModelMeshesIntersections< BRep >::ModelMeshesIntersections( const BRep& model )
      : model_( model )
    {
    }

    namespace
    {
        /// The surface polygons of a model as fans of triangles, with the
        /// test of a pair of them. The triangles' vertices and points are
        /// read from the meshes when needed, and the unique vertices are
        /// kept per mesh vertex: the check's memory beyond the model is a
        /// few bytes per triangle.
        class SurfaceFans
        {
        public:
            /// The fans are listed surface after surface, polygon after
            /// polygon, and made side by side in fixed pieces of polygons.
            explicit SurfaceFans( const BRep& model )
            {
                // The position in these lists, in model order, is the surface index used
                // throughout the class; it is not the component id.
                for ( const auto& surface : model.surfaces() )
                {
                    surfaces_.push_back( &surface );
                    meshes_.push_back( &surface.mesh() );
                }
                const auto nb_surfaces =
                  static_cast< index_t >( surfaces_.size() );
                std::vector< FanPiece > pieces;
                // Cuts large surfaces so that tasks can share them: 10000 polygons give [0, 4096),
                // [4096, 8192) and [8192, 10000). A piece stays within one surface, and a surface
                // without polygons gets none.
                for ( index_t s = 0; s < nb_surfaces; s++ )
                {
                    const auto nb = surfaces_[s]->mesh().nb_polygons();
                    for ( index_t first = 0; first < nb;
                          first += FAN_PIECE_POLYGONS )
                    {
                        pieces.push_back( { s, first,
                          std::min( nb, first + FAN_PIECE_POLYGONS ), 0, true } );
                    }
                }
                const auto nb_pieces = static_cast< index_t >( pieces.size() );
                // This pass only counts, since the place of a piece's triangles depends on all the
                // pieces before it. Each task writes to its own piece, so no lock is needed.
                async::parallel_for( 0, nb_pieces, 1, [&]( index_t piece ) {
                    auto& fans = pieces[piece];
                    const auto& mesh = surfaces_[fans.surface]->mesh();
                    for ( auto p = fans.first; p < fans.last; p++ )
                    {
                        const auto nb_vertices = mesh.nb_polygon_vertices( p );
                        // A pentagon gives 3 triangles, a polygon of two vertices or fewer none.
                        // The number must agree with the loop in add_fans, or pieces would write
                        // over each other.
                        fans.nb_triangles += nb_vertices > 2 ? nb_vertices - 2 : 0;
                        fans.triangles_only = fans.triangles_only && nb_vertices == 3;
                    }
                } );
                // The extra last entry holds the total, so that first_fan_[s + 1] ends the range
                // of the last surface too.
                first_fan_.assign( nb_surfaces + 1, 0 );
                corners_.resize( nb_surfaces );
                std::vector< char > triangles_only( nb_surfaces, 1 );
                std::size_t nb_triangles{ 0 };
                std::vector< std::size_t > offsets( pieces.size() );
                index_t surface{ 0 };
                // Running sum over the pieces, which are in surface order. Take three surfaces,
                // the second one empty, with pieces of 10 and 4 triangles for the first and 7 for
                // the third: the offsets are 0, 10 and 14, and first_fan_ ends as {0, 14, 14, 21}.
                for ( std::size_t piece = 0; piece < pieces.size(); piece++ )
                {
                    for ( ; surface <= pieces[piece].surface; surface++ )
                    {
                        first_fan_[surface] = static_cast< index_t >( nb_triangles );
                    }
                    offsets[piece] = nb_triangles;
                    nb_triangles += pieces[piece].nb_triangles;
                    // One piece with another kind of polygon is enough to clear the flag of the
                    // whole surface.
                    triangles_only[pieces[piece].surface] =
                      triangles_only[pieces[piece].surface] != 0
                      && pieces[piece].triangles_only;
                }
                // Fills in the trailing surfaces without polygons and the closing total.
                for ( ; surface <= nb_surfaces; surface++ )
                {
                    first_fan_[surface] = static_cast< index_t >( nb_triangles );
                }
                // Rounded up to give a partial last block its entry: 130 triangles make 3 blocks.
                block_surface_.resize(
                  ( nb_triangles + FAN_BLOCK_SIZE - 1 ) / FAN_BLOCK_SIZE );
                for ( std::size_t block = 0; block < block_surface_.size();
                      block++ )
                {
                    // The binary search is done once per block, after first_fan_ is complete,
                    // which spares surface_of from repeating it.
                    block_surface_[block] = surface_searched(
                      static_cast< index_t >( block * FAN_BLOCK_SIZE ) );
                }
                // An empty vector is the sign of a triangulated surface that fan_triangle and
                // add_fans test. The sizes are set before the parallel pass, whose tasks write
                // into these vectors side by side.
                for ( index_t s = 0; s < nb_surfaces; s++ )
                {
                    if ( triangles_only[s] == 0 )
                    {
                        corners_[s].resize( first_fan_[s + 1] - first_fan_[s] );
                    }
                }
                flat_.resize( nb_triangles );
                unique_vertices_.resize( nb_surfaces );
                // Each task fills the vector of its own surface. NO_ID is stored as it comes, so
                // readers have to test for it.
                async::parallel_for( 0, nb_surfaces, 1, [&]( index_t s ) {
                    const auto& mesh = *meshes_[s];
                    auto& unique = unique_vertices_[s];
                    unique.resize( mesh.nb_vertices() );
                    ComponentMeshVertex vertex{ surfaces_[s]->component_id(), 0 };
                    for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                    {
                        vertex.vertex = v;
                        unique[v] = model.unique_vertex( vertex );
                    }
                } );
                // Needs first_fan_, the sizes of corners_ and flat_, and the offsets. The offsets
                // give the pieces ranges that do not overlap.
                async::parallel_for( 0, nb_pieces, 1, [&]( index_t piece ) {
                    add_fans( pieces[piece], offsets[piece] );
                } );
            }

            index_t nb_triangles() const
            {
                return static_cast< index_t >( flat_.size() );
            }

            // Flat triangles get a box like the others; they are dropped later, in intersect.
            BoundingBox< 3 > box( index_t t ) const
            {
                BoundingBox< 3 > result;
                const auto fan = fan_triangle( t );
                const auto& mesh = *meshes_[fan.surface];
                for ( const auto vertex : fan.vertices )
                {
                    result.add_point( mesh.point( vertex ) );
                }
                return result;
            }

            // Pair test handed to the search. Pairs that cannot count are dropped first; then the
            // shared vertices are matched, so that the exact test can tell contact at them from a
            // real crossing.
            bool intersect( index_t i, index_t j ) const
            {
                if ( flat_[i] || flat_[j] )
                {
                    return false;
                }
                const auto first = fan_triangle( i );
                const auto second = fan_triangle( j );
                // Triangles of one fan all share the polygon's vertex 0 and are parts of the same
                // polygon, so they are no pair to report.
                if ( first.surface == second.surface
                     && first.polygon == second.polygon )
                {
                    return false;
                }
                const auto first_points = points( first );
                const auto second_points = points( second );
                const auto& first_unique = unique_vertices_[first.surface];
                const auto& second_unique = unique_vertices_[second.surface];
                // Per vertex of the first triangle, the index of its match in the second, or -1.
                // If vertices 1 and 2 match vertices 0 and 2, the result is {-1, 0, 2}.
                std::array< int, 3 > shared{ -1, -1, -1 };
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    const auto unique = first_unique[first.vertices[v]];
                    for ( local_index_t w = 0; w < 3; w++ )
                    {
                        // Without the NO_ID test, two vertices that both lack a unique vertex
                        // would pass for a shared one.
                        const bool same_unique =
                          unique != NO_ID
                          && unique == second_unique[second.vertices[w]];
                        // Mesh indices can be compared only within one surface: vertex 5 of
                        // another mesh is another vertex.
                        const bool same_vertex = first.surface == second.surface
                                                 && first.vertices[v]
                                                      == second.vertices[w];
                        if ( same_unique || same_vertex
                             || first_points[v] == second_points[w] )
                        {
                            shared[v] = w;
                            break;
                        }
                    }
                }
                return detail::triangles_intersect(
                  first_points, second_points, shared );
            }

            template< typename Search >
            auto search( const Search& search ) const
            {
                // Taking the search as a callable lets the yes-or-no query and the listing use the
                // same box and test. Both lambdas capture this, so the search must not keep them
                // beyond the life of the fans.
                return search(
                  nb_triangles(),
                  [this]( index_t t ) { return box( t ); },
                  [this]( index_t i, index_t j ) { return intersect( i, j ); } );
            }

            // The triangle index runs over all surfaces, but the polygon returned is local to one
            // mesh: read it together with surface_index of the same triangle.
            index_t polygon( index_t triangle ) const
            {
                return fan_triangle( triangle ).polygon;
            }

            index_t surface_index( index_t triangle ) const
            {
                return surface_of( triangle );
            }

            const Surface< 3 >& surface_at( index_t s ) const
            {
                return *surfaces_[s];
            }

        private:
            // The vertices are indices in the surface's own mesh, not unique vertices.
            struct FanTriangle
            {
                index_t surface;
                index_t polygon;
                std::array< index_t, 3 > vertices;
            };

            /// The polygon of a fan triangle and the polygon vertex after
            /// which its second vertex comes (the first is vertex 0).
            struct FanCorner
            {
                index_t polygon;
                local_index_t apex;
            };

            /// Polygons [first, last) of a surface, their number of fan
            /// triangles and whether each is a triangle.
            struct FanPiece
            {
                index_t surface;
                index_t first;
                index_t last;
                std::size_t nb_triangles;
                bool triangles_only;
            };

            // Changes how the work is split but not the numbering of the triangles, which follows
            // from the offsets.
            static constexpr index_t FAN_PIECE_POLYGONS{ 4096 };
            // A larger value shortens block_surface_ but can lengthen the walk in surface_of.
            static constexpr index_t FAN_BLOCK_SIZE{ 64 };

            /// The surface whose fans hold triangle t: the last one whose
            /// first fan is at t or before (surfaces without fans share the
            /// first fan of the next one).
            index_t surface_searched( index_t t ) const
            {
                // With first_fan_ at {0, 14, 14, 21} and t = 14, the first greater entry is at
                // index 3, so the surface is 2 and the empty surface 1 is passed over. t must be
                // below the total, or the result is no surface.
                const auto after =
                  std::upper_bound( first_fan_.begin(), first_fan_.end(), t );
                return static_cast< index_t >( after - first_fan_.begin() ) - 1;
            }

            /// The same from the surface of t's block of fans, which is that
            /// of t but where a surface starts within the block.
            index_t surface_of( index_t t ) const
            {
                auto s = block_surface_[t / FAN_BLOCK_SIZE];
                // Steps past the surfaces that end at t or before. With {0, 14, 14, 21} and t =
                // 15, s goes from 0 through the empty 1 to 2, where 21 stops it. The closing total
                // ends the loop for a t in range.
                while ( first_fan_[s + 1] <= t )
                {
                    s++;
                }
                return s;
            }

            FanTriangle fan_triangle( index_t t ) const
            {
                const auto s = surface_of( t );
                const auto local = t - first_fan_[s];
                const auto& mesh = *meshes_[s];
                if ( corners_[s].empty() )
                {
                    return { s, local,
                             { mesh.polygon_vertex( { local, 0 } ),
                               mesh.polygon_vertex( { local, 1 } ),
                               mesh.polygon_vertex( { local, 2 } ) } };
                }
                const auto& corner = corners_[s][local];
                // The triangle is made of vertex 0, the apex and the vertex after it: a quad gives
                // (0, 1, 2) for apex 1 and (0, 2, 3) for apex 2.
                return { s, corner.polygon,
                         { mesh.polygon_vertex( { corner.polygon, 0 } ),
                           mesh.polygon_vertex( { corner.polygon, corner.apex } ),
                           mesh.polygon_vertex(
                             { corner.polygon,
                               static_cast< local_index_t >( corner.apex + 1 ) } ) } };
            }

            /// Writes the fans of the piece's polygons from `next` on.
            void add_fans( const FanPiece& piece, std::size_t next )
            {
                const auto& mesh = *meshes_[piece.surface];
                auto& corners = corners_[piece.surface];
                const auto first = first_fan_[piece.surface];
                for ( auto p = piece.first; p < piece.last; p++ )
                {
                    const auto vertices = mesh.polygon_vertices( p );
                    // Written as v + 1 < size because size - 1 would wrap around for an empty
                    // polygon.
                    for ( std::size_t v = 1; v + 1 < vertices.size(); v++ )
                    {
                        if ( !corners.empty() )
                        {
                            // next counts over all surfaces while corners belongs to one, hence
                            // the subtraction of its first fan.
                            corners[next - first] = { p,
                              static_cast< local_index_t >( v ) };
                        }
                        // Stored once per triangle, as the same triangle can come up in many
                        // candidate pairs.
                        flat_[next] = detail::is_triangle_flat(
                          detail::TrianglePoints< 3 >{ mesh.point( vertices[0] ),
                            mesh.point( vertices[v] ),
                            mesh.point( vertices[v + 1] ) } );
                        next++;
                    }
                }
            }

            // Keeps the order of fan.vertices, on which the indices in the shared array of
            // intersect depend.
            detail::TrianglePoints< 3 > points( const FanTriangle& fan ) const
            {
                const auto& mesh = *meshes_[fan.surface];
                return { mesh.point( fan.vertices[0] ),
                         mesh.point( fan.vertices[1] ),
                         mesh.point( fan.vertices[2] ) };
            }

            // Not owned: the model must stay alive and unchanged while the fans are in use.
            std::vector< const Surface< 3 >* > surfaces_;
            std::vector< const SurfaceMesh< 3 >* > meshes_;
            /// Per surface, then the total: the index of its first fan.
            std::vector< index_t > first_fan_;
            /// Per block of FAN_BLOCK_SIZE fans, the surface of its first.
            std::vector< index_t > block_surface_;
            /// Per surface holding a polygon other than a triangle, the
            /// polygon and apex of each fan (empty for a triangulated one,
            /// whose fan t is polygon t).
            std::vector< std::vector< FanCorner > > corners_;
            /// Per surface, the unique vertex of each mesh vertex.
            std::vector< std::vector< index_t > > unique_vertices_;
            // Whether each triangle is flat. A char per triangle, since elements of a vector of
            // bool share bytes and could not be written by several tasks at once.
            std::vector< char > flat_;
        };
    } // namespace

    // Asks only whether a pair exists and collects none, unlike intersecting_surfaces_elements.
    bool ModelMeshesIntersections< BRep >::model_has_intersecting_surfaces() const
    {
        return SurfaceFans{ model_ }.search(
          []( index_t nb, const auto& box, const auto& test ) {
              return detail::has_self_box_pair< 3 >( nb, box, test );
          } );
    }

    // Goes from triangle pairs to polygon pairs, removes the repeats and only then writes the
    // messages, so that two polygons are reported once however many of their triangles meet.
    InspectionIssues< std::pair< ComponentMeshElement, ComponentMeshElement > >
      ModelMeshesIntersections< BRep >::intersecting_surfaces_elements() const
    {
        const SurfaceFans fans{ model_ };
        const auto pairs = fans.search(
          []( index_t nb, const auto& box, const auto& test ) {
              return detail::self_box_pairs< 3 >( nb, box, test );
          } );
        std::vector< std::array< index_t, 4 > > polygon_pairs;
        for ( const auto& [i, j] : pairs )
        {
            // Surface indices come before polygons, so a plain sort gives the promised order.
            // Pairs (A, B) and (B, A) would stay apart below, so i and j have to come in a
            // consistent order from the search.
            polygon_pairs.push_back( { fans.surface_index( i ), fans.polygon( i ),
                                       fans.surface_index( j ), fans.polygon( j ) } );
        }
        std::sort( polygon_pairs.begin(), polygon_pairs.end() );
        // Two crossing quads can give up to four triangle pairs, hence equal entries. Only
        // neighbours are compared by std::unique, so the sort has to come first.
        polygon_pairs.erase(
          std::unique( polygon_pairs.begin(), polygon_pairs.end() ),
          polygon_pairs.end() );
        InspectionIssues< std::pair< ComponentMeshElement, ComponentMeshElement > >
          result{ "Intersecting surface polygons" };
        for ( const auto& pair : polygon_pairs )
        {
            // Indices are turned into component ids only now, after the sort by model order.
            const auto& first = fans.surface_at( pair[0] );
            const auto& second = fans.surface_at( pair[2] );
            result.add_issue(
              { ComponentMeshElement{ first.component_id(), pair[1] },
                ComponentMeshElement{ second.component_id(), pair[3] } },
              absl::StrCat( "Polygon ", pair[1], " of surface ",
                            first.id().string(), " intersects polygon ",
                            pair[3], " of surface ", second.id().string() ) );
        }
        return result;
    }
} // namespace quarn
