/*
 * Saves a mesh to a binary stream and rebuilds it from one. The stream holds the type and
 * identity, the vertices, the elements with their adjacencies and vertex links, the optional edge
 * and facet indexes, and attributes after the elements they belong to. Fields carry no tags, so
 * each read function must consume exactly what its write counterpart produced, in the same order.
 * Reading gathers elements first, creates them through the builder, then restores adjacencies and
 * links, checking indices along the way; a topology check over the finished mesh comes last.
 */
#include <algorithm>
#include <bit>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/io/detail/mesh_codec.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

namespace quarn::detail
{
    namespace
    {
        // ---- Attribute values --------------------------------------------

        template< typename T >
        struct ValueCodec;

        template<>
        struct ValueCodec< bool >
        {
            // The code is stored in the file ahead of the values and selects the codec on reading.
            // Codes must stay distinct, and changing one would make existing files decode as
            // another type.
            static constexpr std::uint8_t code = 0;
            // Bytes taken by one stored value. read_attribute_values divides the remaining bytes
            // by it, so it must not exceed what write really produces, or valid files would be
            // refused.
            static constexpr std::size_t size = 1;
            static void write( NativeWriter& writer, bool value )
            {
                writer.write_bool( value );
            }
            static bool read( NativeReader& reader )
            {
                return reader.read_bool();
            }
        };

        /// 32-bit values stored as their bits.
        template< typename T, std::uint8_t value_code >
        struct BitsCodec
        {
            static constexpr std::uint8_t code = value_code;
            static constexpr std::size_t size = 4;
            static void write( NativeWriter& writer, T value )
            {
                // The bit pattern is kept, not converted: an int of -1 is stored as 4294967295 and
                // comes back as -1, and a float returns with the same bits.
                writer.write_u32( std::bit_cast< std::uint32_t >( value ) );
            }
            static T read( NativeReader& reader )
            {
                return std::bit_cast< T >( reader.read_u32() );
            }
        };

        // Signed and unsigned integers share the storage but need separate codes, because the code
        // is what tells the reader which attribute type to create.
        template<>
        struct ValueCodec< int > : BitsCodec< int, 1 >
        {
        };
        template<>
        struct ValueCodec< unsigned int > : BitsCodec< unsigned int, 2 >
        {
        };
        template<>
        struct ValueCodec< float > : BitsCodec< float, 3 >
        {
        };

        template<>
        struct ValueCodec< double >
        {
            static constexpr std::uint8_t code = 4;
            static constexpr std::size_t size = 8;
            static void write( NativeWriter& writer, double value )
            {
                writer.write_f64( value );
            }
            static double read( NativeReader& reader )
            {
                return reader.read_f64();
            }
        };

        template<>
        struct ValueCodec< uuid >
        {
            static constexpr std::uint8_t code = 5;
            static constexpr std::size_t size = 36;
            static void write( NativeWriter& writer, const uuid& value )
            {
                writer.write_uuid( value );
            }
            static uuid read( NativeReader& reader )
            {
                return reader.read_uuid();
            }
        };

        template< index_t dimension >
        void write_point( NativeWriter& writer,
                          const Point< dimension >& point )
        {
            for ( local_index_t i = 0; i < dimension; i++ )
            {
                writer.write_f64( point.value( i ) );
            }
        }

        template< index_t dimension >
        Point< dimension > read_point( NativeReader& reader )
        {
            // Coordinates are read in the order write_point stores them, x first. The array is
            // filled completely before the point is built from it.
            std::array< double, dimension > values{};
            for ( auto& value : values )
            {
                value = reader.read_f64();
            }
            return Point< dimension >{ values };
        }

        template< index_t dimension >
        struct PointCodec
        {
            // Gives 6 for 2D points and 7 for 3D points, following the 5 of uuid. A dimension of 1
            // would collide with uuid, so it could not be added with this formula.
            static constexpr std::uint8_t code = 4 + dimension;
            // 16 bytes in 2D and 24 in 3D, one 64-bit value per coordinate.
            static constexpr std::size_t size = 8 * dimension;
            static void write( NativeWriter& writer,
                               const Point< dimension >& value )
            {
                write_point( writer, value );
            }
            static Point< dimension > read( NativeReader& reader )
            {
                return read_point< dimension >( reader );
            }
        };

        template<>
        struct ValueCodec< Point< 2 > > : PointCodec< 2 >
        {
        };
        template<>
        struct ValueCodec< Point< 3 > > : PointCodec< 3 >
        {
        };

        using CodecTypes = std::tuple< bool,
                                       int,
                                       unsigned int,
                                       float,
                                       double,
                                       uuid,
                                       Point< 2 >,
                                       Point< 3 > >;

        /// Calls action( std::type_identity< T > ) for each type with a
        /// codec, until it returns true; returns whether one did.
        template< typename Action >
        bool for_each_codec_type( Action&& action )
        {
            // The tuple of default-constructed values exists just to unpack its types; the values
            // themselves are not used. A type added to CodecTypes therefore has to be default
            // constructible.
            return std::apply(
              [&action]( auto... values )
              {
                  // The fold over || stops at the first action that returns true, so types are
                  // tried in tuple order and at most one of them is handled.
                  return (
                    action( std::type_identity<
                            std::remove_cvref_t< decltype( values ) > >{} ) ||
                    ... );
              },
              CodecTypes{} );
        }

        // ---- Attribute managers ------------------------------------------

        template< typename T >
        bool write_attribute( NativeWriter* writer,
                              std::string_view name,
                              const AttributeBase& base,
                              index_t nb_elements )
        {
            // The cast doubles as the type question: it succeeds only when the attribute holds
            // values of type T. Returning false lets for_each_codec_type go on to the next type.
            const auto* attribute =
              dynamic_cast< const ReadOnlyAttribute< T >* >( &base );
            if ( attribute == nullptr )
            {
                return false;
            }
            // A null writer turns the call into a probe that answers whether T is the right type
            // and writes nothing. write_attributes uses it to count before it writes.
            if ( writer == nullptr )
            {
                return true;
            }
            using Codec = ValueCodec< T >;
            // The order from here on is the format: name, code, sparse flag, the two properties,
            // default value, then one value per element. read_attributes consumes the first five
            // and read_attribute_values the rest.
            writer->write_string( name );
            writer->write_u8( Codec::code );
            // Sparse storage is the one kind recorded. An attribute of another kind is saved as
            // not sparse and comes back as a VariableAttribute.
            writer->write_bool(
              dynamic_cast< const SparseAttribute< T >* >( &base ) != nullptr );
            writer->write_bool( base.properties().assignable );
            writer->write_bool( base.properties().interpolable );
            Codec::write( *writer, attribute->default_value() );
            // Sparse attributes are written in full too, default values included, so the size of
            // the block depends on the element count and not on how many values were set.
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                Codec::write( *writer, attribute->value( e ) );
            }
            return true;
        }

        /// Attributes of types without a codec are not saved.
        void write_attributes( NativeWriter& writer,
                               const AttributeManager& manager,
                               index_t nb_elements )
        {
            auto names = manager.attribute_names();
            // Sorting makes the order in the file depend on the names alone, not on how the
            // manager happens to list them.
            std::sort( names.begin(), names.end() );
            std::vector<
              std::pair< std::string_view, std::shared_ptr< AttributeBase > > >
              saved;
            for ( const auto name : names )
            {
                auto base = manager.find_attribute_base( name );
                // First pass: keeps the attributes that some codec accepts. The count precedes the
                // attributes in the stream, so the skipped ones have to be known before anything
                // is written.
                if ( base && for_each_codec_type(
                               [&]( auto type )
                               {
                                   using T = typename decltype( type )::type;
                                   return write_attribute< T >(
                                     nullptr, name, *base, nb_elements );
                               } ) )
                {
                    saved.emplace_back( name, std::move( base ) );
                }
            }
            // Must equal the number of attributes written below, because the reader loops on it
            // and would otherwise take the following section for an attribute.
            writer.write_u32( static_cast< std::uint32_t >( saved.size() ) );
            for ( const auto& [name, base] : saved )
            {
                // Second pass, with a real writer. The probe already found a matching type for
                // these attributes, so each is written exactly once.
                for_each_codec_type(
                  [&]( auto type )
                  {
                      using T = typename decltype( type )::type;
                      return write_attribute< T >(
                        &writer, name, *base, nb_elements );
                  } );
            }
        }

        template< typename T >
        void read_attribute_values( NativeReader& reader,
                                    AttributeManager& manager,
                                    const std::string& name,
                                    bool sparse,
                                    AttributeProperties properties,
                                    index_t nb_elements )
        {
            using Codec = ValueCodec< T >;
            auto default_value = Codec::read( reader );
            // Checked before any value is stored, so a wrong count fails early. Dividing avoids
            // the overflow a product could give: with 100 bytes left and doubles of 8 bytes, 12
            // elements pass and 13 are refused.
            if ( nb_elements > reader.remaining() / Codec::size )
            {
                reader.fail( "file corrupted (attribute values past its end)" );
            }
            if ( sparse )
            {
                auto attribute =
                  manager.find_or_create_attribute< SparseAttribute, T >(
                    name, default_value, properties );
                for ( index_t e = 0; e < nb_elements; e++ )
                {
                    auto value = Codec::read( reader );
                    // Only values that differ from the default are set, which keeps the attribute
                    // sparse. Writing the test as a negated equality also sets a floating-point
                    // NaN, which is not equal even to a NaN default.
                    if ( !( value == default_value ) )
                    {
                        attribute->set_value( e, std::move( value ) );
                    }
                }
                return;
            }
            auto attribute =
              manager.find_or_create_attribute< VariableAttribute, T >(
                name, default_value, properties );
            // Dense values are stored one by one, those equal to the default included. Element e
            // receives the e-th value of the block.
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                attribute->set_value( e, Codec::read( reader ) );
            }
        }

        /// Reads saved attributes of nb_elements elements and imports them
        /// into the manager along old2new (saved element -> element).
        void read_attributes( NativeReader& reader,
                              AttributeManager& manager,
                              index_t nb_elements,
                              absl::Span< const index_t > old2new )
        {
            // Values land first in a temporary manager indexed like the saved elements. The mesh
            // may number its elements differently, as rebuilt edges and facets do, and the import
            // then moves values to their new indices.
            AttributeManager saved;
            // The manager gets its size before attributes are created in it, since the values are
            // then set by element index from 0 to nb_elements - 1.
            saved.resize( nb_elements );
            const auto nb_attributes = reader.read_count( 8 );
            for ( index_t a = 0; a < nb_attributes; a++ )
            {
                const auto name = reader.read_string();
                // The attribute is later found or created by name, so a repeated name would reach
                // the one already filled instead of a new one.
                if ( saved.attribute_exists( name ) )
                {
                    reader.fail( "file corrupted (attribute saved twice)" );
                }
                const auto code = reader.read_u8();
                const auto sparse = reader.read_bool();
                AttributeProperties properties;
                properties.assignable = reader.read_bool();
                properties.interpolable = reader.read_bool();
                const auto known = for_each_codec_type(
                  [&]( auto type )
                  {
                      using T = typename decltype( type )::type;
                      // Compares the codec of each candidate type with the stored code. The types
                      // before the match consume nothing from the stream, which leaves it at the
                      // default value when the right one is reached.
                      if ( ValueCodec< T >::code != code )
                      {
                          return false;
                      }
                      read_attribute_values< T >(
                        reader, saved, name, sparse, properties, nb_elements );
                      return true;
                  } );
                // An unknown code cannot be skipped: without the type, the length of the default
                // and of the values is unknown, and so is the place where the next attribute
                // begins.
                if ( !known )
                {
                    reader.fail( "file corrupted (unknown attribute type)" );
                }
            }
            try
            {
                // The import runs once, after the last attribute has been read. An error it raises
                // is reported through the reader, like other failures of the file.
                manager.import( saved, old2new );
            }
            catch ( const KernovaException& error )
            {
                reader.fail( error.what() );
            }
        }

        // The mapping for elements that keep their number: identity( 4 ) is 0, 1, 2, 3. It is
        // empty when nb is 0.
        std::vector< index_t > identity( index_t nb )
        {
            std::vector< index_t > result( nb );
            std::iota( result.begin(), result.end(), index_t{ 0 } );
            return result;
        }

        // For vertices, graph edges, polygons and polyhedra, which are created in file order and
        // so keep their saved index. This holds as long as the mesh was empty before reading.
        void read_attributes( NativeReader& reader,
                              AttributeManager& manager,
                              index_t nb )
        {
            read_attributes( reader, manager, nb, identity( nb ) );
        }

        // ---- Mesh kinds ----------------------------------------------------

        template< typename Mesh >
        struct MeshKind;

        // A dimension of 0 means that vertices have no coordinates. write_mesh and read_mesh
        // choose the vertex encoding from this value, so both follow when a kind is added here.
        template<>
        struct MeshKind< VertexSet >
        {
            using Builder = VertexSetBuilder;
            static constexpr index_t dimension = 0;
        };
        template<>
        struct MeshKind< Graph >
        {
            using Builder = GraphBuilder;
            static constexpr index_t dimension = 0;
        };
        template< index_t dim >
        struct MeshKind< PointSet< dim > >
        {
            using Builder = PointSetBuilder< dim >;
            static constexpr index_t dimension = dim;
        };
        template< index_t dim >
        struct MeshKind< EdgedCurve< dim > >
        {
            using Builder = EdgedCurveBuilder< dim >;
            static constexpr index_t dimension = dim;
        };
        template< index_t dim >
        struct MeshKind< SurfaceMesh< dim > >
        {
            using Builder = SurfaceMeshBuilder< dim >;
            static constexpr index_t dimension = dim;
        };
        template< index_t dim >
        struct MeshKind< SolidMesh< dim > >
        {
            using Builder = SolidMeshBuilder< dim >;
            static constexpr index_t dimension = dim;
        };

        // Names EdgedCurve with the dimension of the mesh only to compare types. With dimension 0
        // this becomes EdgedCurve< 0 >, which is never instantiated, so the question can be asked
        // of VertexSet and Graph too.
        template< typename Mesh >
        constexpr bool is_graph =
          std::is_same_v< Mesh, Graph > ||
          std::is_same_v< Mesh, EdgedCurve< MeshKind< Mesh >::dimension > >;

        // Matches the base type exactly. A triangulated surface passes through the codec as a
        // SurfaceMesh and is recognised at run time from its builder.
        template< typename Mesh >
        constexpr bool is_surface =
          std::is_same_v< Mesh, SurfaceMesh< MeshKind< Mesh >::dimension > >;

        template< typename Mesh >
        constexpr bool is_solid =
          std::is_same_v< Mesh, SolidMesh< MeshKind< Mesh >::dimension > >;

        // ---- Graph ----------------------------------------------------------

        void write_edges( NativeWriter& writer, const Graph& mesh )
        {
            // An edge takes 8 bytes, two 32-bit vertex indices. An end without a vertex is stored
            // as NO_ID, which read_edges accepts.
            writer.write_u32( mesh.nb_edges() );
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                const auto& vertices = mesh.edge_vertices( e );
                writer.write_u32( vertices[0] );
                writer.write_u32( vertices[1] );
            }
            write_attributes(
              writer, mesh.edge_attribute_manager(), mesh.nb_edges() );
        }

        // Vertices must exist already, because their number bounds the indices. Edges are created
        // in file order, and the attributes at the end rely on that order to find their edge.
        void read_edges( NativeReader& reader,
                         const Graph& mesh,
                         GraphBuilder& builder )
        {
            const auto nb_vertices = mesh.nb_vertices();
            const auto nb_edges = reader.read_count( 8 );
            for ( index_t e = 0; e < nb_edges; e++ )
            {
                // The second argument allows NO_ID besides the indices below nb_vertices: an edge
                // may have been saved with a free end.
                const auto v0 = reader.read_index( nb_vertices, true );
                const auto v1 = reader.read_index( nb_vertices, true );
                if ( v0 != NO_ID && v1 != NO_ID )
                {
                    reader.guarded( [&] { builder.create_edge( v0, v1 ); } );
                    continue;
                }
                // With a missing end the edge is created empty and only the known end is set. For
                // the saved pair 5 and NO_ID, end 0 gets vertex 5 and end 1 stays as creation left
                // it.
                const auto edge = builder.create_edge();
                if ( v0 != NO_ID )
                {
                    builder.set_edge_vertex( { edge, 0 }, v0 );
                }
                if ( v1 != NO_ID )
                {
                    builder.set_edge_vertex( { edge, 1 }, v1 );
                }
            }
            read_attributes( reader, mesh.edge_attribute_manager(), nb_edges );
        }

        // ---- Vertex links and edge indexes -------------------------------

        index_t element_of( const PolygonVertex& link )
        {
            return link.polygon_id;
        }

        // The two overloads hide that surface and solid corners name their element field
        // differently, so write_links can serve both.
        index_t element_of( const PolyhedronVertex& link )
        {
            return link.polyhedron_id;
        }

        /// link( v ): the optional element corner linked to vertex v.
        template< typename Link >
        void write_links( NativeWriter& writer,
                          index_t nb_vertices,
                          Link&& link )
        {
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                const auto corner = link( v );
                // An unlinked vertex still takes its 5 bytes, a 32-bit element and an 8-bit
                // corner. The constant record size lets the reader go through the vertices without
                // a separate flag.
                writer.write_u32( corner ? element_of( *corner ) : NO_ID );
                writer.write_u8( corner ? corner->vertex_id : NO_LID );
            }
        }

        /// Restores the saved links: set( element, corner, v ) links vertex v
        /// to that corner, or unlinks it when element is NO_ID (called then
        /// only when is_linked( v )). vertices( element ) lists the saved
        /// vertices of an element.
        template< typename Vertices, typename IsLinked, typename Set >
        void read_links( NativeReader& reader,
                         index_t nb_vertices,
                         index_t nb_elements,
                         Vertices&& vertices,
                         IsLinked&& is_linked,
                         Set&& set )
        {
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                const auto element = reader.read_index( nb_elements, true );
                // The corner is read before the element is examined. Leaving it for later would
                // shift the stream by one byte after each unlinked vertex.
                const auto corner = reader.read_u8();
                if ( element == NO_ID )
                {
                    // Creating the elements may have linked vertices by itself. A vertex saved
                    // without a link loses that one here, so the mesh ends up as it was saved.
                    if ( is_linked( v ) )
                    {
                        set( NO_ID, NO_LID, v );
                    }
                    continue;
                }
                const auto& list = vertices( element );
                // The corner must exist in the element and hold this very vertex. With saved
                // vertices 4, 7, 9, vertex 7 is accepted at corner 1 and refused at corner 2 or 3.
                // The size test comes first, since it guards the access.
                if ( corner >= list.size() || list[corner] != v )
                {
                    reader.fail( "file corrupted (invalid vertex link)" );
                }
                set( element, corner, v );
            }
        }

        // The index is optional: a flag tells whether it follows. Edges are stored as vertex pairs
        // because the reader rebuilds the index and needs the pairs to recognise each edge.
        template< typename Mesh >
        void write_edge_index( NativeWriter& writer, const Mesh& mesh )
        {
            writer.write_bool( mesh.are_edges_enabled() );
            if ( !mesh.are_edges_enabled() )
            {
                return;
            }
            const auto& edges = mesh.edges();
            writer.write_u32( edges.nb_edges() );
            for ( index_t e = 0; e < edges.nb_edges(); e++ )
            {
                writer.write_u32( edges.edge_vertices( e )[0] );
                writer.write_u32( edges.edge_vertices( e )[1] );
            }
            write_attributes(
              writer, edges.edge_attribute_manager(), edges.nb_edges() );
        }

        /// Enables the edges; saved attribute values follow their vertex
        /// pairs.
        template< typename Mesh >
        void read_edge_index( NativeReader& reader, const Mesh& mesh )
        {
            // A false flag ends the section, and the edges of the new mesh are then not enabled
            // here.
            if ( !reader.read_bool() )
            {
                return;
            }
            const auto nb_vertices = mesh.nb_vertices();
            const auto nb_edges = reader.read_count( 8 );
            std::vector< std::array< index_t, 2 > > saved( nb_edges );
            for ( auto& edge : saved )
            {
                edge[0] = reader.read_index( nb_vertices );
                edge[1] = reader.read_index( nb_vertices );
            }
            // Builds the index from the elements of the mesh, so the polygons or polyhedra must be
            // complete by now. The saved pairs are all read before this point and serve only to
            // translate indices.
            mesh.enable_edges();
            std::vector< index_t > old2new( nb_edges );
            for ( index_t e = 0; e < nb_edges; e++ )
            {
                // Looks up where a saved edge ended up. If saved edge 0 joins vertices 3 and 8 and
                // the rebuilt index calls that pair edge 5, old2new[0] is 5. A pair that is no
                // longer an edge maps to NO_ID.
                old2new[e] =
                  mesh.edges().edge_from_vertices( saved[e] ).value_or( NO_ID );
            }
            // The saved count is passed, not the count of the rebuilt index, because it determines
            // how many values each attribute has in the stream.
            read_attributes( reader,
                             mesh.edges().edge_attribute_manager(),
                             nb_edges,
                             old2new );
        }

        // ---- Surface --------------------------------------------------------

        template< index_t dimension >
        void write_polygons( NativeWriter& writer,
                             const SurfaceMesh< dimension >& mesh )
        {
            const auto nb_polygons = mesh.nb_polygons();
            writer.write_u32( nb_polygons );
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                // The vertex count precedes the vertices, as polygons vary in size. It takes one
                // byte, and read_polygons uses it again to know how many adjacencies follow.
                writer.write_u8(
                  static_cast< std::uint8_t >( vertices.size() ) );
                for ( const auto v : vertices )
                {
                    writer.write_u32( v );
                }
            }
            // Adjacencies come after the vertices of the whole surface and not beside each
            // polygon, because the reader checks them against neighbours that may have a higher
            // index.
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    writer.write_u32(
                      mesh.polygon_adjacent( { p, e } ).value_or( NO_ID ) );
                }
            }
            // Each vertex keeps its link to one polygon corner. Saving it preserves which corner
            // that is, instead of leaving the choice to the order of creation.
            write_links( writer,
                         mesh.nb_vertices(),
                         [&mesh]( index_t v )
                         { return mesh.polygon_around_vertex( v ); } );
            write_edge_index( writer, mesh );
            write_attributes(
              writer, mesh.polygon_attribute_manager(), nb_polygons );
        }

        // Tests membership without regard to order: 9, 4 is contained in 4, 7, 9. The search is
        // linear for each value, which suits the few vertices of an element. An empty list of
        // values gives true.
        bool contains_all( absl::Span< const index_t > container,
                           absl::Span< const index_t > values )
        {
            return std::all_of( values.begin(),
                                values.end(),
                                [&]( index_t v )
                                {
                                    return std::find( container.begin(),
                                                      container.end(),
                                                      v ) != container.end();
                                } );
        }

        // Works in stages: read the vertices, create the polygons, then restore adjacencies,
        // vertex links, the edge index and the attributes. Each stage uses indices or elements
        // that the one before has put in place.
        template< index_t dimension >
        void read_polygons( NativeReader& reader,
                            const SurfaceMesh< dimension >& mesh,
                            SurfaceMeshBuilder< dimension >& builder )
        {
            const auto nb_vertices = mesh.nb_vertices();
            // The mesh arrives as its base type, so the builder tells whether it is triangulated.
            // Null means general polygons.
            auto* triangles =
              dynamic_cast< TriangulatedSurfaceBuilder< dimension >* >(
                &builder );
            // 13 bytes is the least a polygon takes: its size byte and three 32-bit indices. The
            // adjacencies come on top and are not counted.
            const auto nb_polygons = reader.read_count( 1 + 3 * 4 );
            std::vector< PolygonVertices > polygons( nb_polygons );
            for ( auto& vertices : polygons )
            {
                const auto nb = reader.read_u8();
                // A triangulated surface can hold triangles only, and create_triangle below takes
                // exactly three vertices; a larger polygon would silently lose the others.
                if ( nb < 3 || ( triangles != nullptr && nb != 3 ) )
                {
                    reader.fail( "file corrupted (invalid polygon size)" );
                }
                vertices.resize( nb );
                for ( auto& v : vertices )
                {
                    v = reader.read_index( nb_vertices );
                }
            }
            // Creation follows file order, so polygon p of the file becomes polygon p of the mesh.
            // Adjacencies, vertex links and attributes all refer to polygons by that number.
            for ( const auto& vertices : polygons )
            {
                reader.guarded(
                  [&]
                  {
                      if ( triangles != nullptr )
                      {
                          triangles->create_triangle(
                            { vertices[0], vertices[1], vertices[2] } );
                      }
                      else
                      {
                          builder.create_polygon( vertices );
                      }
                  } );
            }
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                const auto& vertices = polygons[p];
                for ( local_index_t e = 0; e < vertices.size(); e++ )
                {
                    const auto adjacent =
                      reader.read_index( nb_polygons, true );
                    if ( adjacent == NO_ID )
                    {
                        continue;
                    }
                    // Edge e runs from vertex e to the next one, and the modulo closes the loop:
                    // in a polygon 4, 7, 9, edge 2 joins 9 and 4.
                    const std::array< index_t, 2 > ends{
                        vertices[e], vertices[( e + 1 ) % vertices.size()]
                    };
                    // The neighbour must contain both ends of the shared edge. This looks at one
                    // direction only; whether the neighbour points back is left to check_topology.
                    if ( !contains_all( polygons[adjacent], ends ) )
                    {
                        reader.fail( "file corrupted (invalid adjacency)" );
                    }
                    builder.set_polygon_adjacent( { p, e }, adjacent );
                }
            }
            // Runs after the polygons are created, because creation can set links that the saved
            // ones then replace or remove.
            read_links(
              reader,
              nb_vertices,
              nb_polygons,
              [&polygons]( index_t p ) -> const PolygonVertices&
              { return polygons[p]; },
              [&mesh]( index_t v )
              { return mesh.polygon_around_vertex( v ).has_value(); },
              [&builder]( index_t element, local_index_t corner, index_t v )
              {
                  if ( element == NO_ID )
                  {
                      builder.disassociate_polygon_vertex_to_vertex( v );
                  }
                  else
                  {
                      builder.associate_polygon_vertex_to_vertex(
                        { element, corner }, v );
                  }
              } );
            read_edge_index( reader, mesh );
            read_attributes(
              reader, mesh.polygon_attribute_manager(), nb_polygons );
        }

        // ---- Solid ----------------------------------------------------------

        void write_polyhedra( NativeWriter& writer, const SolidMesh< 3 >& mesh )
        {
            const auto nb_polyhedra = mesh.nb_polyhedra();
            writer.write_u32( nb_polyhedra );
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                const auto vertices = mesh.polyhedron_vertices( p );
                writer.write_u8(
                  static_cast< std::uint8_t >( vertices.size() ) );
                for ( const auto v : vertices )
                {
                    writer.write_u32( v );
                }
                const auto nb_facets = mesh.nb_polyhedron_facets( p );
                writer.write_u8( nb_facets );
                for ( local_index_t f = 0; f < nb_facets; f++ )
                {
                    const auto nb_facet_vertices =
                      mesh.nb_polyhedron_facet_vertices( { p, f } );
                    writer.write_u8( nb_facet_vertices );
                    for ( local_index_t i = 0; i < nb_facet_vertices; i++ )
                    {
                        const auto vertex =
                          mesh.polyhedron_facet_vertex( { { p, f }, i } );
                        // Facet corners are stored as positions in the vertex list of the
                        // polyhedron. With vertices 10, 11, 12, 13, a facet vertex 12 is written
                        // as 2. A vertex not found would give the list size, which read_polyhedron
                        // refuses.
                        const auto local = std::find( vertices.begin(),
                                                      vertices.end(),
                                                      vertex ) -
                                           vertices.begin();
                        writer.write_u8( static_cast< std::uint8_t >( local ) );
                    }
                }
            }
            // Adjacencies are one 32-bit index per facet, in the facet order used above. A facet
            // on the boundary is stored as NO_ID.
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                for ( local_index_t f = 0; f < mesh.nb_polyhedron_facets( p );
                      f++ )
                {
                    writer.write_u32(
                      mesh.polyhedron_adjacent( { p, f } ).value_or( NO_ID ) );
                }
            }
            write_links( writer,
                         mesh.nb_vertices(),
                         [&mesh]( index_t v )
                         { return mesh.polyhedron_around_vertex( v ); } );
            write_edge_index( writer, mesh );
            // The facet index has its own flag, independent of the edge index. Its facets are
            // stored as vertex lists, again so that the reader can find them in a rebuilt index.
            writer.write_bool( mesh.are_facets_enabled() );
            if ( mesh.are_facets_enabled() )
            {
                const auto& facets = mesh.facets();
                writer.write_u32( facets.nb_facets() );
                for ( index_t f = 0; f < facets.nb_facets(); f++ )
                {
                    const auto& vertices = facets.facet_vertices( f );
                    writer.write_u8(
                      static_cast< std::uint8_t >( vertices.size() ) );
                    for ( const auto v : vertices )
                    {
                        writer.write_u32( v );
                    }
                }
                write_attributes( writer,
                                  facets.facet_attribute_manager(),
                                  facets.nb_facets() );
            }
            write_attributes(
              writer, mesh.polyhedron_attribute_manager(), nb_polyhedra );
        }

        /// Local facets of a tetrahedron (facet f is opposite vertex f).
        constexpr std::array< std::array< local_index_t, 3 >, 4 >
          TETRAHEDRON_FACETS{
              { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } }
          };

        // What the file says about a polyhedron, kept outside the mesh until the reading of
        // adjacencies and links is over, since both are checked against it.
        struct SavedPolyhedron
        {
            PolyhedronVertices vertices;
            // Each facet lists positions in vertices, not mesh vertex indices; facet_vertices
            // translates them.
            std::vector< std::vector< local_index_t > > facets;
        };

        // Reads one polyhedron and checks it before anything is created. The vertex count has to
        // be known first, as it bounds the local indices of the facets.
        SavedPolyhedron read_polyhedron( NativeReader& reader,
                                         index_t nb_vertices,
                                         bool tetrahedral )
        {
            SavedPolyhedron polyhedron;
            const auto nb = reader.read_u8();
            if ( nb < 4 || ( tetrahedral && nb != 4 ) )
            {
                reader.fail( "file corrupted (invalid polyhedron size)" );
            }
            polyhedron.vertices.resize( nb );
            for ( auto& v : polyhedron.vertices )
            {
                v = reader.read_index( nb_vertices );
            }
            const auto nb_facets = reader.read_u8();
            // Four facets is the least a closed polyhedron can have, and a tetrahedron has exactly
            // four. That also keeps the comparison with TETRAHEDRON_FACETS below within its
            // bounds.
            if ( nb_facets < 4 || ( tetrahedral && nb_facets != 4 ) )
            {
                reader.fail( "file corrupted (invalid polyhedron facets)" );
            }
            polyhedron.facets.resize( nb_facets );
            for ( auto& facet : polyhedron.facets )
            {
                const auto size = reader.read_u8();
                if ( size < 3 )
                {
                    reader.fail( "file corrupted (invalid polyhedron facet)" );
                }
                facet.resize( size );
                for ( auto& local : facet )
                {
                    local = reader.read_u8();
                    // Keeps facet_vertices within the vertex list: with 5 vertices, local indices
                    // 0 to 4 are valid.
                    if ( local >= nb )
                    {
                        reader.fail(
                          "file corrupted (invalid polyhedron facet)" );
                    }
                }
            }
            if ( tetrahedral )
            {
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    // create_tetrahedron receives the vertices alone, so the facets in the file
                    // must be the ones of this table, in the same order and from the same first
                    // corner. Otherwise an adjacency saved for facet f would land on a different
                    // facet. The four-iterator form also rejects a facet that does not have three
                    // corners.
                    if ( !std::equal( polyhedron.facets[f].begin(),
                                      polyhedron.facets[f].end(),
                                      TETRAHEDRON_FACETS[f].begin(),
                                      TETRAHEDRON_FACETS[f].end() ) )
                    {
                        reader.fail(
                          "file corrupted (invalid tetrahedron facets)" );
                    }
                }
            }
            return polyhedron;
        }

        PolyhedronFacetVertices facet_vertices(
          const SavedPolyhedron& polyhedron,
          local_index_t facet )
        {
            PolyhedronFacetVertices result;
            for ( const auto local : polyhedron.facets[facet] )
            {
                // Keeps the order of the facet: local corners 1, 3, 2 of vertices 10, 11, 12, 13
                // give 11, 13, 12.
                result.push_back( polyhedron.vertices[local] );
            }
            return result;
        }

        // Follows the stages of read_polygons, with a facet index after the edge index. Here too
        // the polyhedra must get their saved numbers, as the later stages use them.
        void read_polyhedra( NativeReader& reader,
                             const SolidMesh< 3 >& mesh,
                             SolidMeshBuilder< 3 >& builder )
        {
            const auto nb_vertices = mesh.nb_vertices();
            auto* tetrahedra =
              dynamic_cast< TetrahedralSolidBuilder< 3 >* >( &builder );
            // 34 bytes is the least a polyhedron takes: two count bytes, four 32-bit vertex
            // indices, and four facets of one size byte and three local corners each.
            const auto nb_polyhedra = reader.read_count( 2 + 4 * 4 + 4 * 4 );
            std::vector< SavedPolyhedron > polyhedra;
            polyhedra.reserve( nb_polyhedra );
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                polyhedra.push_back( read_polyhedron(
                  reader, nb_vertices, tetrahedra != nullptr ) );
            }
            // Starts once the whole list has been read and checked, so a polyhedron that fails its
            // own checks stops the reading before the first one is created.
            for ( const auto& polyhedron : polyhedra )
            {
                const auto& v = polyhedron.vertices;
                reader.guarded(
                  [&]
                  {
                      if ( tetrahedra != nullptr )
                      {
                          tetrahedra->create_tetrahedron(
                            { v[0], v[1], v[2], v[3] } );
                      }
                      else
                      {
                          builder.create_polyhedron( v, polyhedron.facets );
                      }
                  } );
            }
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                for ( local_index_t f = 0; f < polyhedra[p].facets.size(); f++ )
                {
                    const auto adjacent =
                      reader.read_index( nb_polyhedra, true );
                    if ( adjacent == NO_ID )
                    {
                        continue;
                    }
                    // The neighbour must contain the vertices of the shared facet, in whatever
                    // order. The test needs the neighbour's vertices, which is why the list is
                    // complete before this loop.
                    if ( !contains_all( polyhedra[adjacent].vertices,
                                        facet_vertices( polyhedra[p], f ) ) )
                    {
                        reader.fail( "file corrupted (invalid adjacency)" );
                    }
                    builder.set_polyhedron_adjacent( { p, f }, adjacent );
                }
            }
            // Uses the saved vertex lists to validate corners, while the question whether a vertex
            // is linked goes to the mesh, where creation may have set a link.
            read_links(
              reader,
              nb_vertices,
              nb_polyhedra,
              [&polyhedra]( index_t p ) -> const PolyhedronVertices&
              { return polyhedra[p].vertices; },
              [&mesh]( index_t v )
              { return mesh.polyhedron_around_vertex( v ).has_value(); },
              [&builder]( index_t element, local_index_t corner, index_t v )
              {
                  if ( element == NO_ID )
                  {
                      builder.disassociate_polyhedron_vertex_to_vertex( v );
                  }
                  else
                  {
                      builder.associate_polyhedron_vertex_to_vertex(
                        { element, corner }, v );
                  }
              } );
            read_edge_index( reader, mesh );
            if ( reader.read_bool() )
            {
                const auto nb_facets = reader.read_count( 1 + 3 * 4 );
                // Held apart from the mesh, since these facets are not created from the file; they
                // are only looked up in the rebuilt index.
                std::vector< PolyhedronFacetVertices > saved( nb_facets );
                for ( auto& facet : saved )
                {
                    const auto size = reader.read_u8();
                    if ( size < 3 )
                    {
                        reader.fail( "file corrupted (invalid facet)" );
                    }
                    facet.resize( size );
                    for ( auto& v : facet )
                    {
                        v = reader.read_index( nb_vertices );
                    }
                }
                // Derives the facets from the polyhedra, so it has to come after their creation.
                // The numbering may differ from the saved one, hence the mapping that follows.
                mesh.enable_facets();
                std::vector< index_t > old2new( nb_facets );
                for ( index_t f = 0; f < nb_facets; f++ )
                {
                    // As for edges, a saved facet is found again through its vertices, and one
                    // without a counterpart maps to NO_ID.
                    old2new[f] = mesh.facets()
                                   .facet_from_vertices( saved[f] )
                                   .value_or( NO_ID );
                }
                read_attributes( reader,
                                 mesh.facets().facet_attribute_manager(),
                                 nb_facets,
                                 old2new );
            }
            // Comes last in the section, as in write_polyhedra. Polyhedra keep their number, so no
            // mapping is needed.
            read_attributes(
              reader, mesh.polyhedron_attribute_manager(), nb_polyhedra );
        }

        // ---- Consistency --------------------------------------------------

        /// The elements an editor had not deactivated when the mesh was
        /// saved: those whose saved "quarn_active" flag is not false.
        std::function< bool( index_t ) > saved_activity(
          const AttributeManager& manager )
        {
            // A missing attribute and one whose values are not bool both end as a null pointer,
            // because casting a null pointer gives null again.
            const auto active = std::dynamic_pointer_cast<
              const ReadOnlyAttribute< bool > >(
              manager.find_attribute_base( "quarn_active" ) );
            if ( !active )
            {
                // An empty function, not one answering true: it tells the check that there is no
                // activity information.
                return {};
            }
            // The lambda owns a share of the attribute, so the function stays usable whatever
            // becomes of the local pointer.
            return [active]( index_t element )
            { return active->value( element ); };
        }

        /// Refuses a topology that the stored indices alone do not rule out:
        /// one-sided adjacencies, adjacencies without the shared vertices,
        /// vertex links missing or naming an element without the vertex.
        template< typename Mesh >
        void check_topology( NativeReader& reader, const Mesh& mesh )
        {
            // For vertex sets and point sets the body is dropped at compile time, as they have no
            // elements whose topology could be checked.
            if constexpr ( is_graph< Mesh > || is_surface< Mesh > ||
                           is_solid< Mesh > )
            {
                std::vector< std::string > problems;
                bool valid{ true };
                if constexpr ( is_graph< Mesh > )
                {
                    // The activity flags live among the attributes of the elements, so this check
                    // has to run after those have been read.
                    valid = check_mesh_invariants(
                      mesh,
                      saved_activity( mesh.edge_attribute_manager() ),
                      &problems );
                }
                else if constexpr ( is_surface< Mesh > )
                {
                    valid = check_mesh_invariants(
                      mesh,
                      saved_activity( mesh.polygon_attribute_manager() ),
                      &problems );
                }
                else
                {
                    valid = check_mesh_invariants(
                      mesh,
                      saved_activity( mesh.polyhedron_attribute_manager() ),
                      &problems );
                }
                if ( !valid )
                {
                    // The first problem becomes the message. This relies on the check adding at
                    // least one entry whenever it returns false.
                    reader.fail( concatenate( "file corrupted (",
                                              problems.front(),
                                              ")" ) );
                }
            }
        }

        // ---- Creation -----------------------------------------------------

        template< typename Mesh >
        std::unique_ptr< Mesh > create_mesh( NativeReader& reader,
                                             const std::string& type_name,
                                             const std::string& impl_name )
        {
            const MeshType type{ type_name };
            MeshImpl impl{ impl_name };
            try
            {
                // Falls back to the default implementation when the saved one is not registered,
                // or belongs to another mesh type. Registration is tested first, so the type is
                // asked only of an implementation the factory knows.
                if ( !VertexSetFactory::has_creator( impl ) ||
                     MeshFactory::type( impl ) != type )
                {
                    impl = MeshFactory::default_impl( type );
                }
                return create_mesh_as< Mesh >( impl );
            }
            catch ( const KernovaException& )
            {
                // Covers an unknown type name as well as a type that cannot be created as the
                // requested Mesh. No return follows, so fail must leave by throwing.
                reader.fail( concatenate( "cannot create a mesh of type ",
                                          type_name,
                                          " (implementation ",
                                          impl_name,
                                          ")" ) );
            }
        }
    } // namespace

    template< typename Mesh >
    void write_mesh( NativeWriter& writer, const Mesh& mesh )
    {
        // The type and implementation names come first because the reader needs them to create the
        // mesh before it can store anything else.
        writer.write_string( mesh.type_name().get() );
        writer.write_string( mesh.impl_name().get() );
        writer.write_uuid( mesh.id() );
        writer.write_string( mesh.name() );
        writer.write_u32( mesh.nb_vertices() );
        constexpr auto dimension = MeshKind< Mesh >::dimension;
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            // Decided at compile time, since kinds of dimension 0 have no point to ask for; the
            // unused branch is not instantiated for them.
            if constexpr ( dimension > 0 )
            {
                write_point( writer, mesh.point( v ) );
            }
            else
            {
                // One byte a vertex, so that the vertex count is bounded by
                // the file size.
                writer.write_u8( 0 );
            }
        }
        // Point sets and vertex sets match none of the three cases and go straight from their
        // vertices to the vertex attributes.
        if constexpr ( is_graph< Mesh > )
        {
            write_edges( writer, mesh );
        }
        else if constexpr ( is_surface< Mesh > )
        {
            write_polygons( writer, mesh );
        }
        else if constexpr ( is_solid< Mesh > )
        {
            write_polyhedra( writer, mesh );
        }
        write_attributes(
          writer, mesh.vertex_attribute_manager(), mesh.nb_vertices() );
    }

    // Mirrors write_mesh field by field. The mesh is returned only after the final check; a
    // failure on the way throws, and the unique_ptr then destroys the partly built mesh.
    template< typename Mesh >
    std::unique_ptr< Mesh > read_mesh( NativeReader& reader )
    {
        const auto type_name = reader.read_string();
        const auto impl_name = reader.read_string();
        auto mesh = create_mesh< Mesh >( reader, type_name, impl_name );
        // The builder works on the mesh just created. Its actual type can be more specific than
        // the one named here, which read_polygons and read_polyhedra detect with a dynamic_cast.
        auto builder =
          create_mesh_builder_as< typename MeshKind< Mesh >::Builder >( *mesh );
        const auto id = reader.read_uuid();
        const auto name = reader.read_string();
        builder->set_id( id );
        // A name equal to the text of the id is not set explicitly. Comparing with the id just
        // read works because the two are stored next to each other.
        if ( name != id.string() )
        {
            builder->set_name( name );
        }
        constexpr auto dimension = MeshKind< Mesh >::dimension;
        // The least size of a vertex: 16 bytes in 2D, 24 in 3D, and the single byte written for a
        // vertex without coordinates, where 8 * 0 would give 0.
        const auto nb_vertices =
          reader.read_count( std::max< std::size_t >( 8 * dimension, 1 ) );
        if constexpr ( dimension > 0 )
        {
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                const auto point = read_point< dimension >( reader );
                reader.guarded( [&] { builder->create_point( point ); } );
            }
        }
        else
        {
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                // The byte carries no data and must be the 0 that write_mesh puts there. Another
                // value means that the stream is not where it should be.
                if ( reader.read_u8() != 0 )
                {
                    reader.fail( "file corrupted (invalid vertex)" );
                }
            }
            // Created in one call after the bytes have been checked. The elements read next refer
            // to these vertices by index.
            builder->create_vertices( nb_vertices );
        }
        if constexpr ( is_graph< Mesh > )
        {
            read_edges( reader, *mesh, *builder );
        }
        else if constexpr ( is_surface< Mesh > )
        {
            read_polygons( reader, *mesh, *builder );
        }
        else if constexpr ( is_solid< Mesh > )
        {
            read_polyhedra( reader, *mesh, *builder );
        }
        // Vertex attributes close the stream, after the elements, although the vertices themselves
        // come near its start.
        read_attributes(
          reader, mesh->vertex_attribute_manager(), nb_vertices );
        // Needs the finished mesh, attributes included. It finds what the local checks cannot,
        // such as a neighbour that does not point back.
        check_topology( reader, *mesh );
        return mesh;
    }

// Instantiates both directions together, so that a mesh kind cannot be written without being
// readable. The last declaration leaves out its semicolon, which the use of the macro supplies.
#define KERNOVA_MESH_CODEC( Mesh )                                             \
    template void write_mesh( NativeWriter&, const Mesh& );                    \
    template std::unique_ptr< Mesh > read_mesh( NativeReader& )

    KERNOVA_MESH_CODEC( VertexSet );
    KERNOVA_MESH_CODEC( Graph );
    KERNOVA_MESH_CODEC( PointSet< 2 > );
    KERNOVA_MESH_CODEC( PointSet< 3 > );
    KERNOVA_MESH_CODEC( EdgedCurve< 2 > );
    KERNOVA_MESH_CODEC( EdgedCurve< 3 > );
    KERNOVA_MESH_CODEC( SurfaceMesh< 2 > );
    KERNOVA_MESH_CODEC( SurfaceMesh< 3 > );
    // Solids exist here in 3D only, matching write_polyhedra and read_polyhedra, which take
    // SolidMesh< 3 > and not a template dimension.
    KERNOVA_MESH_CODEC( SolidMesh< 3 > );
#undef KERNOVA_MESH_CODEC
} // namespace quarn::detail
