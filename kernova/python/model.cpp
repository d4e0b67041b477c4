/*
 * Registers the BRep model, its four 3D component types and two kinds of uuid mapping with
 * pybind11. Components stay inside the C++ model: accessors hand Python references or lists of
 * pointers, each tied to the object it came from, so nothing is copied out and the owner outlives
 * its parts. Two templates add the repeated methods, one for whole-model lists and one for
 * neighbours of a given component. Mapping lookups test for the key first, so that a missing one
 * raises an error that names it. The uuid, mesh and bounding box types used in the signatures must
 * be registered elsewhere.
 */
#include <absl/strings/str_cat.h>
#include <absl/hash/hash.h>
#include <kernova/basic/mapping.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <stdexcept>
#include <kernova/python/bindings.h>
#include <optional>
#include <pybind11/stl.h>
#include <vector>

namespace py = pybind11;

namespace quarn::python
{
    namespace
    {
        /// Components are owned by their model: Python objects of the
        /// components, and of their meshes, keep the model alive.
        template< typename Component >
        void bind_component( py::module_& module, const char* name )
        {
            // No constructor is registered, so calling the class from Python raises TypeError;
            // instances come from the accessors of a model.
            py::class_< Component >( module, name )
              .def( "id", &Component::id )
              .def( "name", []( const Component& component )
                    { return std::string{ component.name() }; } )
              .def( "component_id", &Component::component_id )
              .def( "mesh", &Component::mesh,
                    py::return_value_policy::reference_internal );
        }

        // Collects the addresses of the items that a range yields. The range must yield references
        // to components stored in the model: with items returned by value, each address would
        // point to a temporary that is gone after its iteration.
        template< typename Component, typename Range >
        std::vector< const Component* > pointers( const Range& range )
        {
            std::vector< const Component* > result;
            // The range must offer size() as well as iteration.
            result.reserve( range.size() );
            for ( const auto& component : range )
            {
                result.push_back( &component );
            }
            return result;
        }

        /// brep.<name>() as a list of components.
        template< typename Component, typename Class, typename Get >
        void def_components( Class& brep_class, const char* name, Get get )
        {
            // The getter is captured by value because Python calls the lambda long after this
            // function has returned. Each call builds a new list, so changing that list in Python
            // leaves the model as it is. Since the items are pointers, reference_internal applies
            // to each of them: they are wrapped in place, not copied, and each keeps the model
            // alive.
            brep_class.def(
              name,
              [get]( const BRep& brep )
              { return pointers< Component >( get( brep ) ); },
              py::return_value_policy::reference_internal );
        }

        /// brep.<name>(component) for each component type of the model.
        template< typename Component, typename Class, typename Get >
        void def_related( Class& brep_class, const char* name, Get get )
        {
            // Repeated calls with the same name do not replace each other: pybind11 chains them as
            // overloads and picks one by the type of the component argument.
            brep_class.def(
              name,
              [get]( const BRep& brep, const Component& component )
              {
                  // Kept in a variable because the component type of the result is read from its
                  // iterator. That type differs between overloads, and the iterator must be a
                  // class with a value_type member; a raw pointer would not compile.
                  const auto related = get( brep, component );
                  using Related = typename decltype(
                    related.begin() )::value_type;
                  return pointers< Related >( related );
              },
              py::return_value_policy::reference_internal );
        }
    } // namespace

    // Classes are registered before the methods that mention them, so that the signatures pybind11
    // writes into the docstrings show Python names rather than C++ ones.
    void bind_model( py::module_& module )
    {
        py::class_< ComponentID >( module, "ComponentID" )
          .def( "type", &ComponentID::type )
          .def( "id", &ComponentID::id )
          .def( "string", &ComponentID::string );

        bind_component< Corner< 3 > >( module, "Corner3D" );
        bind_component< Line< 3 > >( module, "Line3D" );
        bind_component< Surface< 3 > >( module, "Surface3D" );
        bind_component< Block< 3 > >( module, "Block3D" );

        // Lambdas rather than member pointers: the members come from bases
        // that are not the model's first one, and calls through adjusted
        // member pointers trip UndefinedBehaviorSanitizer's type check.
        const auto reference = py::return_value_policy::reference_internal;
        // Kept in a variable because the helper templates below add further methods to the same
        // class.
        py::class_< BRep > brep( module, "BRep" );
        brep.def( py::init<>(), "An empty model" )
          .def( "id", []( const BRep& model ) { return model.id(); } )
          .def( "nb_corners", []( const BRep& model ) { return model.nb_corners(); } )
          .def( "nb_lines", []( const BRep& model ) { return model.nb_lines(); } )
          .def( "nb_surfaces",
                []( const BRep& model ) { return model.nb_surfaces(); } )
          .def( "nb_blocks", []( const BRep& model ) { return model.nb_blocks(); } )
          .def(
            "corner",
            []( const BRep& model, const uuid& id ) -> const Corner< 3 >& {
                // The explicit reference return type of this lambda and the next three matters: a
                // deduced type would drop the reference and copy the component, which would then
                // no longer be the one held by the model.
                return model.corner( id );
            },
            reference, "Raises IndexError for an unknown uuid" )
          .def(
            "line",
            []( const BRep& model, const uuid& id ) -> const Line< 3 >& {
                return model.line( id );
            },
            reference )
          .def(
            "surface",
            []( const BRep& model, const uuid& id ) -> const Surface< 3 >& {
                return model.surface( id );
            },
            reference )
          .def(
            "block",
            []( const BRep& model, const uuid& id ) -> const Block< 3 >& {
                return model.block( id );
            },
            reference )
          .def( "nb_unique_vertices",
                []( const BRep& model ) { return model.nb_unique_vertices(); } )
          .def(
            "unique_vertex",
            []( const BRep& model, const ComponentID& component,
                index_t vertex ) -> std::optional< index_t >
            {
                const auto unique = model.unique_vertex( { component, vertex } );
                // NO_ID is an ordinary index_t value, so returned as it is it would reach Python
                // as an integer that looks like a usable index.
                if ( unique == NO_ID )
                {
                    return std::nullopt;
                }
                return unique;
            },
            "The unique vertex of a component mesh vertex, None when it has "
            "none" )
          .def( "bounding_box",
                []( const BRep& model ) { return model.bounding_box(); } );
        // The range returned by the getter lives until pointers() has finished; only the addresses
        // of the components leave the call.
        def_components< Corner< 3 > >( brep, "corners",
          []( const BRep& model ) { return model.corners(); } );
        def_components< Line< 3 > >( brep, "lines",
          []( const BRep& model ) { return model.lines(); } );
        def_components< Surface< 3 > >( brep, "surfaces",
          []( const BRep& model ) { return model.surfaces(); } );
        def_components< Block< 3 > >( brep, "blocks",
          []( const BRep& model ) { return model.blocks(); } );
        // Being generic, this one lambda serves the three overloads below: the call to the model,
        // and with it the type of the result, is resolved separately for each component type.
        const auto boundaries = []( const BRep& model, const auto& component )
        { return model.boundaries( component ); };
        // Lines, surfaces and blocks are accepted here; passing a Corner3D matches no overload and
        // raises TypeError.
        def_related< Line< 3 > >( brep, "boundaries", boundaries );
        def_related< Surface< 3 > >( brep, "boundaries", boundaries );
        def_related< Block< 3 > >( brep, "boundaries", boundaries );
        const auto incidences = []( const BRep& model, const auto& component )
        { return model.incidences( component ); };
        // The accepted types shift by one compared with boundaries: corners, lines and surfaces,
        // but no Block3D.
        def_related< Corner< 3 > >( brep, "incidences", incidences );
        def_related< Line< 3 > >( brep, "incidences", incidences );
        def_related< Surface< 3 > >( brep, "incidences", incidences );

        using Mapping = GenericMapping< uuid >;
        // Copies the ids into a vector, so the Python list does not depend on the mapping's
        // storage.
        const auto to_list = []( const auto& values )
        { return std::vector< uuid >( values.begin(), values.end() ); };
        // An id without mapping is named, not left to the map's bare "at".
        const auto look_up = [to_list]( const Mapping& mapping, const uuid& id,
                                        bool input )
        {
            // The flag picks the direction to test. With input false and an unknown id,
            // has_mapping_output fails and the message starts with "[GenericMapping::out2in] No
            // mapping for output", followed by the id.
            if ( input ? !mapping.has_mapping_input( id )
                       : !mapping.has_mapping_output( id ) )
            {
                throw std::out_of_range( absl::StrCat(
                  input ? "[GenericMapping::in2out] No mapping for input "
                        : "[GenericMapping::out2in] No mapping for output ",
                  id.string() ) );
            }
            if ( input )
            {
                return to_list( mapping.in2out( id ) );
            }
            return to_list( mapping.out2in( id ) );
        };
        // Both lookups hold a copy of look_up, which in turn holds a copy of to_list. Captured by
        // reference, they would dangle once bind_model returns.
        py::class_< Mapping >( module, "GenericMappingUuid" )
          .def( "in2out",
                [look_up]( const Mapping& mapping, const uuid& in )
                { return look_up( mapping, in, true ); },
                "Raises IndexError naming an input without mapping" )
          .def( "out2in",
                [look_up]( const Mapping& mapping, const uuid& out )
                { return look_up( mapping, out, false ); },
                "Raises IndexError naming an output without mapping" )
          .def( "has_mapping_input", &Mapping::has_mapping_input )
          .def( "has_mapping_output", &Mapping::has_mapping_output )
          .def( "size_in", &Mapping::size_in )
          .def( "size_out", &Mapping::size_out );

        py::class_< ModelGenericMapping >( module, "ModelGenericMapping" )
          .def( "has_mapping_type", &ModelGenericMapping::has_mapping_type )
          .def(
            "mapping",
            []( const ModelGenericMapping& mapping, const ComponentType& type )
              -> const GenericMapping< uuid >&
            {
                // Tested first so that the error can name the type; pybind11 turns
                // std::out_of_range into IndexError.
                if ( !mapping.has_mapping_type( type ) )
                {
                    throw std::out_of_range( absl::StrCat(
                      "[ModelGenericMapping::mapping] No mapping for "
                      "component type ",
                      type.get() ) );
                }
                // Returned by reference: the Python object is a view into this ModelGenericMapping
                // and keeps it alive.
                return mapping.mapping( type );
            },
            reference, "Raises IndexError naming a type without mapping" )
          .def( "component_types", &ModelGenericMapping::component_types );
    }
} // namespace quarn::python
