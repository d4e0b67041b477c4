/*
 * Keeps a set of named attributes in step with one shared element count, so each registered
 * attribute holds values for the same elements. A map by name shares ownership of the attributes,
 * while a vector of raw pointers lists them in registration order for the loops; both must
 * describe the same set. Registration marks an attribute as attached, which bars it from a second
 * manager until it is detached. Bulk operations check their indices or lists first, then pass the
 * work to each attribute. The imports all reduce their mapping to (source, target) pairs and hand
 * these to one shared routine.
 */
#include <algorithm>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <utility>

namespace quarn
{
    namespace
    {
        void check_element( index_t element,
                            index_t nb_elements,
                            std::string_view function )
        {
            // The count itself is already out of range: with 5 elements, 0 to 4 pass and 5 throws,
            // and with none every index throws.
            if ( element >= nb_elements )
            {
                throw KernovaException( "[AttributeManager::",
                                        function,
                                        "] Element ",
                                        element,
                                        " is out of range (",
                                        nb_elements,
                                        " elements)" );
            }
        }

        /// Transpositions that move each element e to old2new[e], following
        /// each cycle from its smallest element.
        detail::PermutationSwaps permutation_swaps(
          absl::Span< const index_t > old2new )
        {
            // For old2new {1, 2, 0} the result is (0,1), (0,2). Applied in that order to [a, b, c]
            // they give [b, a, c], then [c, a, b], so a ends at 1, b at 2 and c at 0. The start
            // slot holds the element still to be moved, hence the order of the swaps matters.
            detail::PermutationSwaps swaps;
            std::vector< bool > placed( old2new.size(), false );
            for ( index_t start = 0; start < old2new.size(); start++ )
            {
                // An element already seen belongs to a cycle recorded from a smaller start;
                // handling it again would add swaps that undo the result.
                if ( placed[start] )
                {
                    continue;
                }
                placed[start] = true;
                // The walk ends only by coming back to start, so the input must be a true
                // permutation: {1, 1} would loop forever on 1. A fixed point produces no swap.
                for ( auto next = old2new[start]; next != start;
                      next = old2new[next] )
                {
                    swaps.emplace_back( start, next );
                    placed[next] = true;
                }
            }
            return swaps;
        }
    } // namespace

    AttributeManager::AttributeManager() = default;

    AttributeManager::AttributeManager( const AttributeManager& other )
    {
        copy( other );
    }

    AttributeManager& AttributeManager::operator=(
      const AttributeManager& other )
    {
        copy( other );
        return *this;
    }

    AttributeManager::AttributeManager( AttributeManager&& other ) noexcept
      : attributes_by_name_( std::move( other.attributes_by_name_ ) )
      , attributes_( std::move( other.attributes_ ) )
      , nb_elements_( std::exchange( other.nb_elements_, 0 ) )
    {
        // A moved-from map has unspecified content. Emptying both containers keeps the destructor
        // of other from marking as detached the attributes that now belong here. Their attached
        // flag stays set throughout the move.
        other.attributes_by_name_.clear();
        other.attributes_.clear();
    }

    AttributeManager& AttributeManager::operator=(
      AttributeManager&& other ) noexcept
    {
        if ( this != &other )
        {
            // The attributes being replaced may outlive this manager through other shared
            // pointers, so they are released first and can then be registered elsewhere. This has
            // to precede the assignments, which drop the pointers the loop needs.
            detach_all();
            attributes_by_name_ = std::move( other.attributes_by_name_ );
            attributes_ = std::move( other.attributes_ );
            nb_elements_ = std::exchange( other.nb_elements_, 0 );
            other.attributes_by_name_.clear();
            other.attributes_.clear();
        }
        return *this;
    }

    AttributeManager::~AttributeManager()
    {
        // Shared owners may keep an attribute after the manager is gone; clearing its flag lets
        // another manager accept it.
        detach_all();
    }

    // Also raised by import_pairs, so the message can appear during an import although it names
    // find_or_create_attribute.
    void AttributeManager::throw_find_or_create_error()
    {
        throw KernovaException(
          "[AttributeManager::find_or_create_attribute] Do not instantiate "
          "an attribute if an instantiated attribute of the same name with "
          "different storage already exists." );
    }

    void AttributeManager::throw_find_error()
    {
        throw KernovaException(
          "[AttributeManager::find_attribute] You have to create an "
          "attribute before using it. See find_or_create_attribute method "
          "and derived classes of ReadOnlyAttribute." );
    }

    // An unknown name gives a null pointer instead of an exception, and import_pairs relies on
    // this to decide whether to create the attribute.
    std::shared_ptr< AttributeBase > AttributeManager::find_attribute_base(
      std::string_view name ) const
    {
        const auto it = attributes_by_name_.find( name );
        if ( it == attributes_by_name_.end() )
        {
            return nullptr;
        }
        return it->second;
    }

    bool AttributeManager::attribute_exists( std::string_view name ) const
    {
        return attributes_by_name_.contains( name );
    }

    // Names come in registration order. The views do not own their text, so a caller that needs a
    // name beyond the life of its attribute must copy it.
    std::vector< std::string_view > AttributeManager::attribute_names() const
    {
        std::vector< std::string_view > names;
        names.reserve( attributes_.size() );
        for ( const auto* attribute : attributes_ )
        {
            names.push_back( attribute->name() );
        }
        return names;
    }

    // Takes an attribute in under the given name. The three refusals come before any change, so a
    // rejected attribute keeps its name and size.
    void AttributeManager::register_attribute(
      std::shared_ptr< AttributeBase > attribute,
      std::string_view name )
    {
        if ( !attribute )
        {
            throw KernovaException(
              "[AttributeManager::register_attribute] No attribute given "
              "for \"",
              name,
              "\"" );
        }
        if ( attribute_exists( name ) )
        {
            throw KernovaException(
              "[AttributeManager::register_attribute] An attribute named \"",
              name,
              "\" already exists" );
        }
        if ( attribute->attached_ )
        {
            throw KernovaException(
              "[AttributeManager::register_attribute] The attribute given "
              "for \"",
              name,
              "\" already belongs to an attribute manager" );
        }
        attribute->name_ = std::string{ name };
        // Values must exist for the current element count before the attribute joins the loops,
        // which use indices checked only against nb_elements_.
        attribute->resize( nb_elements_ );
        // Room is made before the map is touched, so the later push_back cannot fail on allocation
        // and leave an attribute that is in the map but not in the vector.
        attributes_.reserve( attributes_.size() + 1 );
        // The raw pointer is taken now because the shared pointer is moved into the map on the
        // next line.
        auto* stored = attribute.get();
        attributes_by_name_.emplace( stored->name(), std::move( attribute ) );
        attributes_.push_back( stored );
        // Set last, once both containers hold the attribute, so a failure on the way does not
        // leave it marked as attached.
        stored->attached_ = true;
    }

    // An unknown name is ignored.
    void AttributeManager::delete_attribute( std::string_view name )
    {
        const auto it = attributes_by_name_.find( name );
        if ( it == attributes_by_name_.end() )
        {
            return;
        }
        // Holding the shared pointer locally keeps the attribute alive after its map entry goes,
        // since it is still needed for the vector search and the flag.
        const auto attribute = std::move( it->second );
        attributes_by_name_.erase( it );
        attributes_.erase( std::find(
          attributes_.begin(), attributes_.end(), attribute.get() ) );
        attribute->attached_ = false;
    }

    void AttributeManager::assign_attribute_value( index_t from, index_t to )
    {
        // Both indices are checked before the loop, so a bad one throws with no attribute changed.
        check_element( from, nb_elements_, "assign_attribute_value" );
        check_element( to, nb_elements_, "assign_attribute_value" );
        for ( auto* attribute : attributes_ )
        {
            // Attributes that are not assignable are skipped silently and keep their value at the
            // target.
            if ( attribute->properties().assignable )
            {
                attribute->assign_value( from, to );
            }
        }
    }

    void AttributeManager::interpolate_attribute_value(
      const AttributeLinearInterpolation& interpolation,
      index_t to )
    {
        // Each source index pairs with the weight at the same position. The sum of the weights is
        // not checked here.
        if ( interpolation.indices.empty() ||
             interpolation.indices.size() != interpolation.lambdas.size() )
        {
            throw KernovaException(
              "[AttributeManager::interpolate_attribute_value] The "
              "interpolation needs as many weights as sources, and at least "
              "one source (",
              interpolation.indices.size(),
              " sources, ",
              interpolation.lambdas.size(),
              " weights)" );
        }
        for ( const auto source : interpolation.indices )
        {
            check_element(
              source, nb_elements_, "interpolate_attribute_value" );
        }
        check_element( to, nb_elements_, "interpolate_attribute_value" );
        for ( auto* attribute : attributes_ )
        {
            if ( attribute->properties().interpolable )
            {
                attribute->interpolate_value( interpolation, to );
            }
        }
    }

    bool AttributeManager::has_assignable_attributes() const
    {
        // False when the manager has no attributes.
        return std::any_of( attributes_.begin(),
                            attributes_.end(),
                            []( const auto* attribute )
                            { return attribute->properties().assignable; } );
    }

    bool AttributeManager::has_interpolable_attributes() const
    {
        return std::any_of( attributes_.begin(),
                            attributes_.end(),
                            []( const auto* attribute )
                            { return attribute->properties().interpolable; } );
    }

    void AttributeManager::import( const AttributeManager& source,
                                   absl::Span< const index_t > old2new )
    {
        if ( old2new.size() > source.nb_elements_ )
        {
            throw KernovaException( "[AttributeManager::import] The list has ",
                                    old2new.size(),
                                    " entries for ",
                                    source.nb_elements_,
                                    " source elements" );
        }
        // Entry i gives the target of source element i, and NO_ID drops it: {2, NO_ID, 0} becomes
        // (0,2), (2,0). The list may be shorter than the source, whose remaining elements are then
        // not imported.
        std::vector< std::pair< index_t, index_t > > from_to;
        from_to.reserve( old2new.size() );
        for ( index_t from = 0; from < old2new.size(); from++ )
        {
            if ( old2new[from] != NO_ID )
            {
                // Targets must already exist, because importing never grows this manager; call
                // resize beforehand if needed. The whole list is checked before a value is copied.
                check_element( old2new[from], nb_elements_, "import" );
                from_to.emplace_back( from, old2new[from] );
            }
        }
        import_pairs( source, from_to );
    }

    void AttributeManager::import_by_target(
      const AttributeManager& source,
      absl::Span< const index_t > new2old )
    {
        // With nothing to copy, the method returns before the list is checked.
        if ( source.attributes_.empty() )
        {
            return;
        }
        if ( new2old.size() > nb_elements_ )
        {
            throw KernovaException(
              "[AttributeManager::import_by_target] The list has ",
              new2old.size(),
              " entries for ",
              nb_elements_,
              " elements" );
        }
        // Here the list is read from the target side, so one source can feed several targets: {1,
        // 1} becomes (1,0), (1,1).
        std::vector< std::pair< index_t, index_t > > from_to;
        from_to.reserve( new2old.size() );
        for ( index_t to = 0; to < new2old.size(); to++ )
        {
            if ( new2old[to] != NO_ID )
            {
                check_element( new2old[to], source.nb_elements_, "import" );
                from_to.emplace_back( new2old[to], to );
            }
        }
        import_pairs( source, from_to );
    }

    void AttributeManager::import(
      const AttributeManager& source,
      const GenericMapping< index_t >& source_to_target )
    {
        std::vector< std::pair< index_t, index_t > > from_to;
        for ( const auto& [from, targets] : source_to_target.in2out_map() )
        {
            if ( from == NO_ID )
            {
                continue;
            }
            check_element( from, source.nb_elements_, "import" );
            for ( const auto to : targets )
            {
                if ( to == NO_ID )
                {
                    continue;
                }
                check_element( to, nb_elements_, "import" );
                from_to.emplace_back( from, to );
            }
        }
        // Sorting makes the pair list independent of the iteration order of the map: 2 to {5} and
        // 0 to {5, 3} give (0,3), (0,5), (2,5) however they are visited.
        std::sort( from_to.begin(), from_to.end() );
        import_pairs( source, from_to );
    }

    void AttributeManager::import_pairs(
      const AttributeManager& source,
      absl::Span< const std::pair< index_t, index_t > > from_to )
    {
        if ( &source == this )
        {
            // Importing from itself would read values already overwritten: with (0,1), (1,2),
            // element 2 could receive the old value of 0. The snapshot has another address, so the
            // recursion stops after one level.
            const AttributeManager snapshot{ source };
            import_pairs( snapshot, from_to );
            return;
        }
        // Every conflict of type or storage is looked for before the second loop, so an
        // incompatible attribute throws before anything is registered or copied.
        for ( const auto* attribute : source.attributes_ )
        {
            const auto existing = find_attribute_base( attribute->name() );
            if ( existing &&
                 !existing->has_same_storage_and_type( *attribute ) )
            {
                throw_find_or_create_error();
            }
        }
        for ( const auto* attribute : source.attributes_ )
        {
            auto target = find_attribute_base( attribute->name() );
            if ( !target )
            {
                target = attribute->clone_empty( nb_elements_ );
                // The pointer is passed by copy because target is still used below to receive the
                // values.
                register_attribute( target, attribute->name() );
            }
            target->copy_values( *attribute, from_to );
        }
    }

    void AttributeManager::resize( index_t nb_elements )
    {
        for ( auto* attribute : attributes_ )
        {
            attribute->resize( nb_elements );
        }
        // Attributes registered later are sized from this count.
        nb_elements_ = nb_elements;
    }

    // Passes the capacity on only; nb_elements_ and the range of valid indices stay the same.
    void AttributeManager::reserve( index_t capacity )
    {
        for ( auto* attribute : attributes_ )
        {
            attribute->reserve( capacity );
        }
    }

    void AttributeManager::delete_elements(
      const std::vector< bool >& to_delete )
    {
        if ( to_delete.size() != nb_elements_ )
        {
            throw KernovaException(
              "[AttributeManager::delete_elements] The deletion list has ",
              to_delete.size(),
              " entries for ",
              nb_elements_,
              " elements" );
        }
        // Kept elements are renumbered in their existing order and deleted ones stay at NO_ID:
        // {false, true, false} gives {0, NO_ID, 1} with 2 kept.
        std::vector< index_t > old2new( nb_elements_, NO_ID );
        index_t nb_kept{ 0 };
        for ( index_t element = 0; element < nb_elements_; element++ )
        {
            if ( !to_delete[element] )
            {
                old2new[element] = nb_kept++;
            }
        }
        // Nothing was marked, so the numbering is the identity and compacting would be wasted
        // work.
        if ( nb_kept == nb_elements_ )
        {
            return;
        }
        for ( auto* attribute : attributes_ )
        {
            attribute->compact( old2new, nb_kept );
        }
        nb_elements_ = nb_kept;
    }

    void AttributeManager::permute_elements(
      absl::Span< const index_t > old2new )
    {
        if ( old2new.size() != nb_elements_ )
        {
            throw KernovaException(
              "[AttributeManager::permute_elements] The permutation has ",
              old2new.size(),
              " entries for ",
              nb_elements_,
              " elements" );
        }
        // The size matches, each target is in range and none repeats, so every slot is reached
        // exactly once. permutation_swaps needs this guarantee to terminate.
        std::vector< bool > reached( nb_elements_, false );
        for ( const auto target : old2new )
        {
            if ( target >= nb_elements_ || reached[target] )
            {
                throw KernovaException(
                  "[AttributeManager::permute_elements] The list is not a "
                  "permutation of the ",
                  nb_elements_,
                  " elements" );
            }
            reached[target] = true;
        }
        const auto swaps = permutation_swaps( old2new );
        // No swap means the identity, or no elements at all.
        if ( swaps.empty() )
        {
            return;
        }
        // The swaps are computed once and shared by all attributes, each of which also receives
        // the full mapping.
        for ( auto* attribute : attributes_ )
        {
            attribute->permute( old2new, swaps );
        }
    }

    void AttributeManager::copy( const AttributeManager& from )
    {
        if ( &from == this )
        {
            return;
        }
        // Cloning is finished before the current content is cleared, so an exception while cloning
        // leaves this manager as it was.
        std::vector< std::shared_ptr< AttributeBase > > copies;
        copies.reserve( from.attributes_.size() );
        for ( const auto* attribute : from.attributes_ )
        {
            copies.push_back( attribute->clone() );
        }
        clear();
        // Must be set before the loop, since register_attribute resizes each clone to this count.
        nb_elements_ = from.nb_elements_;
        for ( auto& attribute : copies )
        {
            const std::string name{ attribute->name() };
            register_attribute( std::move( attribute ), name );
        }
    }

    void AttributeManager::clear()
    {
        // Must come first: it walks attributes_, whose raw pointers may dangle once the map has
        // released its shared pointers.
        detach_all();
        attributes_by_name_.clear();
        attributes_.clear();
        nb_elements_ = 0;
    }

    // Only resets the flags; callers empty or replace the containers themselves.
    void AttributeManager::detach_all()
    {
        for ( auto* attribute : attributes_ )
        {
            attribute->attached_ = false;
        }
    }
} // namespace quarn
