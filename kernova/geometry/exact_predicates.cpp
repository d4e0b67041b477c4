/*
 * Computes the exact sign of small geometric determinants and dot products of double coordinates.
 * Each filtered predicate first evaluates its formula in plain floating point and returns at once
 * when the result exceeds a proven error bound; otherwise it hands the original coordinates to an
 * exact stage. That stage runs the same generic formula on floating-point expansions when the
 * exponents of the inputs allow it, and on big integers when they do not. The error bounds and the
 * expansions both rely on IEEE doubles rounding to nearest, which initialize_exact_predicates
 * verifies but the predicates themselves do not.
 */
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/geometry/exact_predicates.h>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    /// Unit roundoff of doubles (2^-53).
    constexpr double EPSILON = std::numeric_limits< double >::epsilon() / 2;

    // Relative error bounds of the floating evaluations below, as multiples
    // of the permanent (the same expression with absolute values). Each has
    // a second-order margin wider than the rounding of the bound itself and
    // than the absolute error of products that underflow when the permanent
    // is at least MIN_PERMANENT.
    constexpr double ORIENT2D_BOUND = ( 3. + 32. * EPSILON ) * EPSILON;
    constexpr double ORIENT3D_BOUND = ( 7. + 64. * EPSILON ) * EPSILON;
    // Each term passes through a difference, a product and at most two inexact additions, since
    // the first addition is to zero. That makes four roundings, kept below the factor 5.
    constexpr double DOT_BOUND = 5. * EPSILON;
    // Differences, dot products of three terms, their products and the
    // final difference: 12 roundings, with a margin.
    constexpr double NORMALS_DOT_BOUND = 16. * EPSILON;
    // Below this magnitude the products may have underflowed, and an error bound relative to the
    // permanent no longer covers the loss, so certified_sign refuses to decide.
    constexpr double MIN_PERMANENT = 0x1p-900;

    /// +1 or -1 when the floating value is certified by its error bound, 0
    /// when the exact stage must decide.
    inline int certified_sign( double value,
                               double permanent,
                               double relative_bound )
    {
        // A NaN permanent fails this comparison, and an infinite one gives an infinite bound that
        // no value exceeds. Overflow and non-finite coordinates therefore also end in the exact
        // stage, which raises an exception for the latter.
        if ( permanent >= MIN_PERMANENT )
        {
            // For orient2d with a permanent of 2 the bound is about 6.7e-16: a determinant of
            // 1e-15 is certified, while 1e-16 could be pure rounding error and yields 0.
            const double bound = relative_bound * permanent;
            if ( value > bound )
            {
                return 1;
            }
            if ( value < -bound )
            {
                return -1;
            }
        }
        return 0;
    }

    // ---------------------------------------------------------------------
    // Error-free transformations

    /// x + y == a + b exactly, x = fl(a + b).
    inline void two_sum( double a, double b, double& x, double& y )
    {
        // Needs no ordering of a and b. With a = 1 and b = 2^-60, x is 1, b_virtual is 0 and y
        // recovers 2^-60. The operations must stay in this order: algebraic simplification by the
        // compiler would reduce y to zero. Since a and b are copies, x may be the variable passed
        // as a, as sum_components does.
        x = a + b;
        const double b_virtual = x - a;
        const double a_virtual = x - b_virtual;
        const double b_roundoff = b - b_virtual;
        const double a_roundoff = a - a_virtual;
        y = a_roundoff + b_roundoff;
    }

    /// Same as two_sum when |a| >= |b| (or a == 0).
    inline void fast_two_sum( double a, double b, double& x, double& y )
    {
        // Saves three operations over two_sum by assuming that a dominates; if b were larger, the
        // low bits of a could be lost without appearing in y.
        x = a + b;
        const double b_virtual = x - a;
        y = b - b_virtual;
    }

    /// x + y == a * b exactly, x = fl(a * b).
    inline void two_product( double a, double b, double& x, double& y )
    {
        x = a * b;
#ifdef __FP_FAST_FMA
        // The fused operation rounds only once, after subtracting x from the full product. The
        // error of a product is itself a double unless it underflows, so y is exact.
        y = std::fma( a, b, -x );
#else
        // Veltkamp split into 26-bit halves; without hardware FMA the
        // compiler cannot contract these expressions.
        constexpr double SPLITTER = 134217729.; // 2^27 + 1
        const auto split = []( double value, double& high, double& low )
        {
            // Multiplying by the splitter overflows for values close to the largest double. The
            // scaling in exact_sign keeps magnitudes low enough for this step.
            const double c = SPLITTER * value;
            const double big = c - value;
            high = c - big;
            low = value - high;
        };
        double a_high, a_low, b_high, b_low;
        split( a, a_high, a_low );
        split( b, b_high, b_low );
        const double error1 = x - a_high * b_high;
        const double error2 = error1 - a_low * b_high;
        const double error3 = error2 - a_high * b_low;
        y = a_low * b_low - error3;
#endif
    }

    // ---------------------------------------------------------------------
    // Expansions: sums of non-overlapping doubles, sorted by increasing
    // magnitude, without zero components. The capacity follows the
    // arithmetic at compile time, so nothing is allocated.

    /// Appends the non-zero components of an expansion being built.
    struct ComponentWriter
    {
        // Dropping zeros keeps two properties that the rest relies on: a zero sum has size 0, and
        // the last stored component is never zero, so its sign can be read directly.
        void push( double component )
        {
            if ( component != 0 )
            {
                h[size++] = component;
            }
        }

        // Not owned and not bounds-checked. The caller provides the worst case: e_size + f_size
        // entries for a sum, twice e_size for a product by a double.
        double* h;
        std::size_t size{ 0 };
    };

    /// h = e + sign * f, exactly: merge by magnitude, then one pass of
    /// two-sums carrying the running sum upwards. Returns the size of h.
    std::size_t sum_components( const double* e,
                                std::size_t e_size,
                                const double* f,
                                std::size_t f_size,
                                double f_sign,
                                double* h )
    {
        ComponentWriter writer{ h };
        // Copying is enough when one side is empty, and it also covers two empty inputs, for which
        // the first call of next() below would read past the end. f_sign is 1 or -1, so
        // multiplying by it is exact.
        if ( e_size == 0 || f_size == 0 )
        {
            for ( std::size_t i = 0; i < e_size; i++ )
            {
                writer.push( e[i] );
            }
            for ( std::size_t i = 0; i < f_size; i++ )
            {
                writer.push( f_sign * f[i] );
            }
            return writer.size;
        }
        std::size_t ei = 0;
        std::size_t fi = 0;
        // Delivers the components of both inputs by increasing magnitude, taking f first on a tie.
        // The first test stops reads of f past its end, and the second stops those of e.
        const auto next = [&]()
        {
            if ( fi == f_size ||
                 ( ei < e_size && std::abs( e[ei] ) < std::abs( f[fi] ) ) )
            {
                return e[ei++];
            }
            return f_sign * f[fi++];
        };
        double q = next();
        double low;
        // Take e = {2^-60, 1} minus f = {1}. The merged order is 2^-60, -1, 1. The first two_sum
        // gives q = -1 and low = 2^-60, the second gives q = 0 and low = 0, and only 2^-60 is
        // written. The tiny positive remainder that rounding would have lost survives.
        for ( std::size_t i = 1; i < e_size + f_size; i++ )
        {
            two_sum( q, next(), q, low );
            writer.push( low );
        }
        writer.push( q );
        return writer.size;
    }

    /// h = b * e, exactly. Returns the size of h.
    std::size_t scale_components( const double* e,
                                  std::size_t e_size,
                                  double b,
                                  double* h )
    {
        ComponentWriter writer{ h };
        // Beyond this point e[0] exists. A zero factor gives the empty expansion, which stands for
        // zero.
        if ( e_size == 0 || b == 0 )
        {
            return 0;
        }
        double q, low;
        two_product( e[0], b, q, low );
        writer.push( low );
        // Each further component contributes two low parts and the first and last steps one each,
        // so at most 2 * e_size values are written. That is where the capacity 2 * m * n of the
        // product comes from.
        for ( std::size_t i = 1; i < e_size; i++ )
        {
            double product_high, product_low, s;
            two_product( e[i], b, product_high, product_low );
            two_sum( q, product_low, s, low );
            writer.push( low );
            fast_two_sum( product_high, s, q, low ); // |product_high| >= |s|
            writer.push( low );
        }
        writer.push( q );
        return writer.size;
    }

    // Exact value held as a sum of doubles. Only the first size entries of components are
    // initialized, so nothing may read beyond them. The capacity grows with each operation: in
    // orient3d_formula a difference holds 2, a product of two differences 8, a 2x2 minor 16, its
    // product with a difference 64 and the whole determinant 192.
    template< std::size_t capacity >
    struct Expansion
    {
        // Components do not overlap, so the largest one outweighs the sum of all the others and
        // decides the sign alone.
        int sign() const
        {
            if ( size == 0 )
            {
                return 0;
            }
            return components[size - 1] > 0 ? 1 : -1;
        }

        // Meaningful only when size is at most 1. It turns the empty expansion into 0, so the
        // shortcuts in add and operator* need no separate case for zero.
        double single() const { return size == 0 ? 0. : components[0]; }

        /// Sets the two-component result of an error-free transformation.
        void set_pair( double high, double low )
        {
            // The low part goes first to keep components sorted by increasing magnitude. When both
            // parts are zero the result stays empty.
            size = 0;
            if ( low != 0 )
            {
                components[size++] = low;
            }
            if ( high != 0 )
            {
                components[size++] = high;
            }
        }

        std::array< double, capacity > components;
        std::size_t size{ 0 };
    };

    // A zero input gets size 0 even though the value is stored, which keeps zero components out of
    // the arithmetic.
    Expansion< 1 > to_expansion( double value )
    {
        Expansion< 1 > result;
        result.components[0] = value;
        result.size = value != 0 ? 1 : 0;
        return result;
    }

    template< std::size_t m, std::size_t n >
    Expansion< m + n > add( const Expansion< m >& e,
                            const Expansion< n >& f,
                            double f_sign )
    {
        Expansion< m + n > result;
        // Two single doubles need one two_sum instead of the merge loop. This is the path taken by
        // the coordinate differences of the formulas.
        if ( e.size <= 1 && f.size <= 1 )
        {
            double high, low;
            two_sum( e.single(), f_sign * f.single(), high, low );
            result.set_pair( high, low );
            return result;
        }
        result.size = sum_components( e.components.data(),
                                      e.size,
                                      f.components.data(),
                                      f.size,
                                      f_sign,
                                      result.components.data() );
        return result;
    }

    template< std::size_t m, std::size_t n >
    Expansion< m + n > operator+( const Expansion< m >& e,
                                  const Expansion< n >& f )
    {
        return add( e, f, 1 );
    }

    template< std::size_t m, std::size_t n >
    Expansion< m + n > operator-( const Expansion< m >& e,
                                  const Expansion< n >& f )
    {
        return add( e, f, -1 );
    }

    // Each of the n components of f scales e into at most 2 * m components, hence the capacity.
    // The shortcuts below only save work; an empty operand that reaches the final loop still
    // yields size 0, because it adds nothing.
    template< std::size_t m, std::size_t n >
    Expansion< 2 * m * n > operator*( const Expansion< m >& e,
                                      const Expansion< n >& f )
    {
        Expansion< 2 * m * n > result;
        if ( e.size <= 1 && f.size <= 1 )
        {
            double high, low;
            two_product( e.single(), f.single(), high, low );
            result.set_pair( high, low );
            return result;
        }
        // A single component scales the other expansion in one pass.
        if ( e.size == 1 )
        {
            result.size = scale_components( f.components.data(), f.size,
                                            e.components[0],
                                            result.components.data() );
            return result;
        }
        if ( f.size == 1 )
        {
            result.size = scale_components( e.components.data(), e.size,
                                            f.components[0],
                                            result.components.data() );
            return result;
        }
        // Sum over the components of f of e scaled by each, alternating
        // between the result and a second buffer.
        std::array< double, 2 * m * n > other;
        std::array< double, 2 * m > scaled;
        double* current = result.components.data();
        double* next = other.data();
        std::size_t size = 0;
        for ( std::size_t j = 0; j < f.size; j++ )
        {
            const auto scaled_size = scale_components(
              e.components.data(), e.size, f.components[j], scaled.data() );
            size = sum_components(
              current, size, scaled.data(), scaled_size, 1, next );
            std::swap( current, next );
        }
        // After an odd number of passes the sum sits in the second buffer and must be copied back.
        // With two components in f, the second pass has already written into result.
        if ( current != result.components.data() )
        {
            std::copy_n( current, size, result.components.data() );
        }
        result.size = size;
        return result;
    }

    // ---------------------------------------------------------------------
    // Big integers (sign and magnitude), for inputs whose exponent range
    // is too wide for expansions to stay clear of underflow and overflow.

    /// |value| == mantissa * 2^exponent, with an integer mantissa.
    std::pair< std::uint64_t, int > decompose( double value )
    {
        // The sign bit is dropped here and restored by from_double. For 1.0 the exponent field is
        // 1023, which gives mantissa 2^52 and exponent -52. Infinities and NaN would decode as
        // ordinary numbers, so callers must have rejected them before.
        const auto bits = std::bit_cast< std::uint64_t >( value );
        const auto field = static_cast< int >( ( bits >> 52 ) & 0x7ff );
        const auto fraction = bits & ( ( std::uint64_t{ 1 } << 52 ) - 1 );
        // Zero and subnormal numbers have no implicit leading bit and share the exponent of the
        // smallest normal numbers, 1 - 1075 = -1074.
        if ( field == 0 )
        {
            return { fraction, -1074 };
        }
        return { fraction | ( std::uint64_t{ 1 } << 52 ), field - 1075 };
    }

    // Arbitrary-size integer with 64-bit limbs, least significant first. Every operation trims
    // leading zero limbs, so zero has no limbs at all and, between two values, the one with more
    // limbs has the larger magnitude.
    class BigInteger
    {
    public:
        BigInteger() = default;

        /// value / 2^lowest_exponent, which must be an integer.
        static BigInteger from_double( double value, int lowest_exponent )
        {
            BigInteger result;
            if ( value == 0 )
            {
                return result;
            }
            auto [mantissa, exponent] = decompose( value );
            auto shift = exponent - lowest_exponent;
            // The mantissa can have trailing zeros below lowest_exponent. For 1.0 with
            // lowest_exponent 0 the shift is -52, and 2^52 >> 52 leaves 1. Only zero bits are
            // discarded, because the value is a multiple of 2^lowest_exponent.
            if ( shift < 0 )
            {
                mantissa >>= -shift;
                shift = 0;
            }
            // A shift of 84 gives limb 1 and offset 20. The 53-bit mantissa then needs 73 bits, so
            // its top 9 bits spill into limb 2. Two limbs beyond the skipped ones are always
            // enough, and trim removes the second when it stays zero.
            const auto limb = static_cast< std::size_t >( shift / 64 );
            const auto offset = shift % 64;
            result.limbs_.assign( limb + 2, 0 );
            result.limbs_[limb] = mantissa << offset;
            // With offset 0 the expression below would shift by 64, which is undefined for a
            // 64-bit operand.
            if ( offset != 0 )
            {
                result.limbs_[limb + 1] = mantissa >> ( 64 - offset );
            }
            result.trim();
            result.negative_ = value < 0;
            return result;
        }

        int sign() const
        {
            // Emptiness is tested before negative_, since a difference of equal values can leave
            // the flag set on a zero.
            if ( limbs_.empty() )
            {
                return 0;
            }
            return negative_ ? -1 : 1;
        }

        friend BigInteger operator+( const BigInteger& a, const BigInteger& b )
        {
            return add( a, b, false );
        }

        friend BigInteger operator-( const BigInteger& a, const BigInteger& b )
        {
            return add( a, b, true );
        }

        friend BigInteger operator*( const BigInteger& a, const BigInteger& b )
        {
            BigInteger result;
            if ( a.limbs_.empty() || b.limbs_.empty() )
            {
                return result;
            }
            result.limbs_.assign( a.limbs_.size() + b.limbs_.size(), 0 );
            for ( std::size_t i = 0; i < a.limbs_.size(); i++ )
            {
                unsigned __int128 carry = 0;
                for ( std::size_t j = 0; j < b.limbs_.size(); j++ )
                {
                    // Cannot overflow: (2^64 - 1)^2 plus two more values of at most 2^64 - 1 is
                    // exactly 2^128 - 1.
                    const unsigned __int128 current =
                      static_cast< unsigned __int128 >( a.limbs_[i] ) *
                        b.limbs_[j] +
                      result.limbs_[i + j] + carry;
                    result.limbs_[i + j] =
                      static_cast< std::uint64_t >( current );
                    carry = current >> 64;
                }
                // Earlier rows reached only up to index i - 1 + b.limbs_.size(), so this limb is
                // still zero and can be assigned instead of added to.
                result.limbs_[i + b.limbs_.size()] =
                  static_cast< std::uint64_t >( carry );
            }
            result.trim();
            result.negative_ = a.negative_ != b.negative_;
            return result;
        }

    private:
        static BigInteger add( const BigInteger& a,
                               const BigInteger& b,
                               bool subtract )
        {
            // Subtraction flips the sign of b and then follows the addition path. For 3 - 5 the
            // signs become + and -, the magnitudes compare as smaller, and the result is 5 - 3 = 2
            // with the negative flag, hence -2.
            const bool b_negative = b.negative_ != subtract;
            if ( a.negative_ == b_negative )
            {
                BigInteger result = add_magnitudes( a, b );
                result.negative_ = a.negative_;
                return result;
            }
            // subtract_magnitudes requires its first argument to be at least as large as the
            // second, so the operands are ordered first and the result takes the sign of the
            // larger one.
            if ( compare_magnitudes( a, b ) >= 0 )
            {
                BigInteger result = subtract_magnitudes( a, b );
                result.negative_ = a.negative_;
                return result;
            }
            BigInteger result = subtract_magnitudes( b, a );
            result.negative_ = b_negative;
            return result;
        }

        static int compare_magnitudes( const BigInteger& a,
                                       const BigInteger& b )
        {
            // Valid only because both numbers are trimmed: a leading zero limb would make a
            // smaller number look larger.
            if ( a.limbs_.size() != b.limbs_.size() )
            {
                return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
            }
            for ( auto i = a.limbs_.size(); i-- > 0; )
            {
                if ( a.limbs_[i] != b.limbs_[i] )
                {
                    return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
                }
            }
            return 0;
        }

        static BigInteger add_magnitudes( const BigInteger& a,
                                          const BigInteger& b )
        {
            const auto& longer = a.limbs_.size() >= b.limbs_.size() ? a : b;
            const auto& shorter = &longer == &a ? b : a;
            BigInteger result;
            // One extra limb holds the final carry, which is 0 or 1; trim drops it when it is
            // zero.
            result.limbs_.assign( longer.limbs_.size() + 1, 0 );
            std::uint64_t carry = 0;
            for ( std::size_t i = 0; i < longer.limbs_.size(); i++ )
            {
                const auto other =
                  i < shorter.limbs_.size() ? shorter.limbs_[i] : 0;
                const unsigned __int128 current =
                  static_cast< unsigned __int128 >( longer.limbs_[i] ) + other +
                  carry;
                result.limbs_[i] = static_cast< std::uint64_t >( current );
                carry = static_cast< std::uint64_t >( current >> 64 );
            }
            result.limbs_.back() = carry;
            result.trim();
            return result;
        }

        /// |a| - |b| for |a| >= |b|.
        static BigInteger subtract_magnitudes( const BigInteger& a,
                                               const BigInteger& b )
        {
            BigInteger result;
            result.limbs_.assign( a.limbs_.size(), 0 );
            std::uint64_t borrow = 0;
            for ( std::size_t i = 0; i < a.limbs_.size(); i++ )
            {
                const auto other = i < b.limbs_.size() ? b.limbs_[i] : 0;
                // Unsigned arithmetic wraps modulo 2^64, which is the digit wanted when borrowing.
                // For limbs {0, 1} minus {1}, the lowest digit wraps to 2^64 - 1 with a borrow,
                // the next becomes 1 - 0 - 1 = 0, and trim leaves a single limb.
                const auto difference = a.limbs_[i] - other - borrow;
                // An equal pair also wraps when a borrow is pending, which the comparison of the
                // limbs alone would miss.
                borrow = ( a.limbs_[i] < other ||
                           ( a.limbs_[i] == other && borrow != 0 ) )
                           ? 1
                           : 0;
                result.limbs_[i] = difference;
            }
            result.trim();
            return result;
        }

        void trim()
        {
            while ( !limbs_.empty() && limbs_.back() == 0 )
            {
                limbs_.pop_back();
            }
        }

        bool negative_{ false };
        std::vector< std::uint64_t > limbs_;
    };

    // ---------------------------------------------------------------------
    // Exact stage

    /// Exponents of the highest and of the lowest set bit over the inputs.
    struct ExponentRange
    {
        // For 0.75 = 3 * 2^-2 the lowest set bit is at -2 and the highest at -1. Zeros are skipped
        // because they have no set bit and constrain neither end.
        void add( double value )
        {
            if ( value == 0 )
            {
                return;
            }
            auto [mantissa, exponent] = decompose( value );
            lowest = std::min(
              lowest,
              exponent + static_cast< int >( std::countr_zero( mantissa ) ) );
            highest = std::max(
              highest,
              exponent + static_cast< int >( std::bit_width( mantissa ) ) - 1 );
        }

        bool empty() const
        {
            return highest == std::numeric_limits< int >::min();
        }

        // These starting values make the first non-zero input replace both bounds, and they mark a
        // range that has seen only zeros.
        int highest{ std::numeric_limits< int >::min() };
        int lowest{ std::numeric_limits< int >::max() };
    };

    /// The exponent range of the inputs; raises KernovaException on a
    /// non-finite one.
    template< std::size_t size >
    ExponentRange checked_range( std::string_view name,
                                 const std::array< double, size >& inputs )
    {
        ExponentRange range;
        for ( const auto value : inputs )
        {
            // Has to come before range.add, which would read the bits of an infinity or a NaN as a
            // finite number.
            if ( !std::isfinite( value ) )
            {
                throw quarn::KernovaException(
                  "[",
                  name,
                  "] Cannot evaluate a sign on non-finite "
                  "coordinates" );
            }
            range.add( value );
        }
        return range;
    }

    /// Exact sign of `formula` evaluated on `inputs` in big integers: any
    /// polynomial, at any degree.
    template< std::size_t size, typename Formula >
    int big_integer_sign( const std::array< double, size >& inputs,
                          const ExponentRange& range,
                          const Formula& formula )
    {
        // Dividing every input by 2^lowest makes them all integers. It keeps the sign because each
        // formula used here is homogeneous: with terms of the same degree d, the whole value is
        // multiplied by the positive factor 2^(-d * lowest). A formula mixing degrees could not be
        // evaluated this way.
        std::array< BigInteger, size > values;
        for ( std::size_t i = 0; i < size; i++ )
        {
            values[i] = BigInteger::from_double( inputs[i], range.lowest );
        }
        return formula( values ).sign();
    }

    /// Exact sign of `formula` (a polynomial of the given degree in the
    /// inputs, each term a product of `degree` differences or inputs, at
    /// most eight terms) evaluated on `inputs`.
    template< std::size_t size, typename Formula >
    int exact_sign( std::string_view name,
                    const std::array< double, size >& inputs,
                    int degree,
                    quarn::detail::ExactArithmetic arithmetic,
                    const Formula& formula )
    {
        const auto range = checked_range( name, inputs );
        // All inputs are zero, so the formula is zero too. Returning here also keeps the
        // placeholder bounds out of the scale computation below, where they would overflow an int.
        if ( range.empty() )
        {
            return 0;
        }
        if ( arithmetic == quarn::detail::ExactArithmetic::automatic )
        {
            // Scaling by 2^k is exact and keeps the sign. Every component is
            // then a multiple of 2^(degree * (lowest + k)), which must not
            // underflow, and every magnitude stays below 2^(degree *
            // (highest + k + 2) + 3), which must leave room for the splitter.
            const int lowest_scale = -( 1074 / degree ) - range.lowest;
            // With the largest scale allowed, magnitudes stay below 2^(992 + 3) = 2^995, and the
            // splitter of about 2^27 brings that to about 2^1022, still under the double limit.
            // For degree 3 this gives 330 - 2 - highest.
            const int highest_scale = 992 / degree - 2 - range.highest;
            // No scale satisfies both ends when the inputs spread too far. The highest and lowest
            // bits may be up to 1031 positions apart for degree 2 and 686 for degree 3; wider
            // inputs go to big integers.
            if ( lowest_scale <= highest_scale )
            {
                // Clamping 0 picks the scale closest to none, so ordinary coordinates are used as
                // they are. With bits between -52 and 0 and degree 3 the allowed scales run from
                // -306 to 328, and the result is 0.
                const int scale = std::clamp( 0, lowest_scale, highest_scale );
                std::array< Expansion< 1 >, size > values;
                for ( std::size_t i = 0; i < size; i++ )
                {
                    values[i] = to_expansion(
                      scale == 0 ? inputs[i] : std::ldexp( inputs[i], scale ) );
                }
                return formula( values ).sign();
            }
        }
        return big_integer_sign( inputs, range, formula );
    }

    // Generic over the element type, so the same expression runs on expansions and on big
    // integers. It is positive for a counterclockwise triangle: (0, 0), (1, 0), (0, 1) gives 1 * 1
    // - 0 * 0 = 1.
    constexpr auto orient2d_formula = []( const auto& v )
    {
        // v = ax, ay, bx, by, cx, cy
        return ( v[2] - v[0] ) * ( v[5] - v[1] ) -
               ( v[3] - v[1] ) * ( v[4] - v[0] );
    };

    // Computes u . (v x w) by cofactors of u. The origin followed by the unit points on x, y and z
    // gives +1, and exchanging any two points negates the result.
    constexpr auto orient3d_formula = []( const auto& v )
    {
        // v = ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz
        const auto ux = v[3] - v[0];
        const auto uy = v[4] - v[1];
        const auto uz = v[5] - v[2];
        const auto vx = v[6] - v[0];
        const auto vy = v[7] - v[1];
        const auto vz = v[8] - v[2];
        const auto wx = v[9] - v[0];
        const auto wy = v[10] - v[1];
        const auto wz = v[11] - v[2];
        return ux * ( vy * wz - vz * wy ) + uy * ( vz * wx - vx * wz ) +
               uz * ( vx * wy - vy * wx );
    };

    /// orient3d_formula on the differences b - a, c - a, d - a.
    constexpr auto orient3d_differences_formula = []( const auto& v )
    {
        // v = ux, uy, uz, vx, vy, vz, wx, wy, wz
        return v[0] * ( v[4] * v[8] - v[5] * v[7] ) +
               v[1] * ( v[5] * v[6] - v[3] * v[8] ) +
               v[2] * ( v[3] * v[7] - v[4] * v[6] );
    };

    /// The differences b - a, c - a, d - a when each is exact in floating
    /// point (as between nearby points): the determinant then needs three
    /// products of single doubles instead of differences of expansions.
    std::optional< std::array< double, 9 > > orient3d_exact_differences(
      const quarn::Point< 3 >& a,
      const quarn::Point< 3 >& b,
      const quarn::Point< 3 >& c,
      const quarn::Point< 3 >& d )
    {
        std::array< double, 9 > differences;
        std::size_t i = 0;
        for ( const auto* point : { &b, &c, &d } )
        {
            for ( local_index_t k = 0; k < 3; k++ )
            {
                double low;
                two_sum( point->value( k ), -a.value( k ), differences[i], low );
                // A non-zero low part means that the difference was rounded, and then using it
                // would change the determinant. Non-finite values are turned down as well, so the
                // caller falls back to the raw coordinates, on which exact_sign reports bad input.
                if ( low != 0 || !std::isfinite( differences[i] ) )
                {
                    return std::nullopt;
                }
                i++;
            }
        }
        return differences;
    }

    /// ((b - a) x (c - a)) . ((b - a) x (d - a)) as
    /// (u . u)(v . w) - (u . v)(u . w), u = b - a, v = c - a, w = d - a.
    constexpr auto normals_dot_formula = []( const auto& v )
    {
        // v = ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz
        const auto difference = [&]( std::size_t point, std::size_t axis )
        { return v[3 * point + axis] - v[axis]; };
        // Index 0 is the point a, so 1, 2 and 3 select u, v and w. With a at the origin, b = (1,
        // 0, 0), c = (0, 1, 0) and d = (0, -1, 0), the result is 1 * -1 - 0 * 0 = -1: the two
        // normals are opposite.
        const auto dot = [&]( std::size_t first, std::size_t second )
        {
            return difference( first, 0 ) * difference( second, 0 ) +
                   difference( first, 1 ) * difference( second, 1 ) +
                   difference( first, 2 ) * difference( second, 2 );
        };
        return dot( 1, 1 ) * dot( 2, 3 ) - dot( 1, 2 ) * dot( 1, 3 );
    };

    // Only the point and the origin are subtracted; the direction enters as given. Every term is
    // still a product of two factors, which is the degree 2 that dot_sign_exact passes on.
    template< index_t dimension >
    constexpr auto dot_formula = []( const auto& v )
    {
        // v = point, origin, direction
        const auto term = [&]( index_t i )
        { return ( v[i] - v[dimension + i] ) * v[2 * dimension + i]; };
        if constexpr ( dimension == 2 )
        {
            return term( 0 ) + term( 1 );
        }
        else
        {
            return term( 0 ) + term( 1 ) + term( 2 );
        }
    };

    // Takes bare coordinates so that 2D points and projected 3D points share one exact path.
    int orient2d_exact_values( double ax,
                               double ay,
                               double bx,
                               double by,
                               double cx,
                               double cy,
                               quarn::detail::ExactArithmetic arithmetic )
    {
        return exact_sign( "orient2d",
                           std::array{ ax, ay, bx, by, cx, cy },
                           2,
                           arithmetic,
                           orient2d_formula );
    }

    // The filter can only certify a non-zero sign, so every exact zero costs a call to the exact
    // stage. For (0, 0), (1, 1), (2, 2) both products are 2, the determinant is 0 against a
    // permanent of 4, and the exact stage confirms that the points are aligned.
    int orient2d_values( double ax,
                         double ay,
                         double bx,
                         double by,
                         double cx,
                         double cy )
    {
        const double left = ( bx - ax ) * ( cy - ay );
        const double right = ( by - ay ) * ( cx - ax );
        const double determinant = left - right;
        const double permanent = std::abs( left ) + std::abs( right );
        if ( const auto sign =
               certified_sign( determinant, permanent, ORIENT2D_BOUND ) )
        {
            return sign;
        }
        return orient2d_exact_values(
          ax, ay, bx, by, cx, cy, quarn::detail::ExactArithmetic::automatic );
    }

    // The order has to match the index layout written in orient3d_formula and normals_dot_formula,
    // which both read this array.
    std::array< double, 12 > orient3d_inputs( const quarn::Point< 3 >& a,
                                              const quarn::Point< 3 >& b,
                                              const quarn::Point< 3 >& c,
                                              const quarn::Point< 3 >& d )
    {
        return { a.value( 0 ), a.value( 1 ), a.value( 2 ), b.value( 0 ),
                 b.value( 1 ), b.value( 2 ), c.value( 0 ), c.value( 1 ),
                 c.value( 2 ), d.value( 0 ), d.value( 1 ), d.value( 2 ) };
    }

    template< index_t dimension >
    std::array< double, 3 * dimension > dot_inputs(
      const quarn::Point< dimension >& point,
      const quarn::Point< dimension >& origin,
      const quarn::Vector< dimension >& direction )
    {
        std::array< double, 3 * dimension > inputs;
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            inputs[i] = point.value( i );
            inputs[dimension + i] = origin.value( i );
            inputs[2 * dimension + i] = direction.value( i );
        }
        return inputs;
    }
} // namespace

namespace quarn::detail
{
    int orient2d( const Point< 2 >& a,
                  const Point< 2 >& b,
                  const Point< 2 >& c )
    {
        return orient2d_values( a.value( 0 ),
                                a.value( 1 ),
                                b.value( 0 ),
                                b.value( 1 ),
                                c.value( 0 ),
                                c.value( 1 ) );
    }

    // Drops one coordinate and keeps the other two in cyclic order: axis 2 uses (x, y) and axis 1
    // uses (z, x). The result is thus the sign of the component of (b - a) x (c - a) along axis,
    // for an axis of 0, 1 or 2. Sorting the two coordinates instead would flip the sign for axis
    // 1.
    int orient2d( const Point< 3 >& a,
                  const Point< 3 >& b,
                  const Point< 3 >& c,
                  local_index_t axis )
    {
        const local_index_t x = ( axis + 1 ) % 3;
        const local_index_t y = ( axis + 2 ) % 3;
        return orient2d_values( a.value( x ),
                                a.value( y ),
                                b.value( x ),
                                b.value( y ),
                                c.value( x ),
                                c.value( y ) );
    }

    int orient3d( const Point< 3 >& a,
                  const Point< 3 >& b,
                  const Point< 3 >& c,
                  const Point< 3 >& d )
    {
        const double ax = a.value( 0 );
        const double ay = a.value( 1 );
        const double az = a.value( 2 );
        const double ux = b.value( 0 ) - ax;
        const double uy = b.value( 1 ) - ay;
        const double uz = b.value( 2 ) - az;
        const double vx = c.value( 0 ) - ax;
        const double vy = c.value( 1 ) - ay;
        const double vz = c.value( 2 ) - az;
        const double wx = d.value( 0 ) - ax;
        const double wy = d.value( 1 ) - ay;
        const double wz = d.value( 2 ) - az;
        // The six products are named because the determinant and the permanent both need them, and
        // the error bound holds only if the two are built from the same rounded values.
        const double vywz = vy * wz;
        const double vzwy = vz * wy;
        const double vzwx = vz * wx;
        const double vxwz = vx * wz;
        const double vxwy = vx * wy;
        const double vywx = vy * wx;
        const double determinant =
          ux * ( vywz - vzwy ) + uy * ( vzwx - vxwz ) + uz * ( vxwy - vywx );
        // Mirrors the determinant term by term with absolute values, so a change to one expression
        // has to be repeated in the other.
        const double permanent =
          std::abs( ux ) * ( std::abs( vywz ) + std::abs( vzwy ) ) +
          std::abs( uy ) * ( std::abs( vzwx ) + std::abs( vxwz ) ) +
          std::abs( uz ) * ( std::abs( vxwy ) + std::abs( vywx ) );
        if ( const auto sign =
               certified_sign( determinant, permanent, ORIENT3D_BOUND ) )
        {
            return sign;
        }
        return orient3d_exact( a, b, c, d );
    }

    template< index_t dimension >
    int dot_sign( const Point< dimension >& point,
                  const Point< dimension >& origin,
                  const Vector< dimension >& direction )
    {
        double result{ 0 };
        double permanent{ 0 };
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            const double term =
              ( point.value( i ) - origin.value( i ) ) * direction.value( i );
            // Terms may cancel in result but not in permanent, so a near-perpendicular direction
            // gives a small value against a large bound and goes to the exact stage.
            result += term;
            permanent += std::abs( term );
        }
        if ( const auto sign = certified_sign( result, permanent, DOT_BOUND ) )
        {
            return sign;
        }
        return dot_sign_exact( point, origin, direction );
    }

    int orient2d_exact( const Point< 2 >& a,
                        const Point< 2 >& b,
                        const Point< 2 >& c,
                        ExactArithmetic arithmetic )
    {
        return orient2d_exact_values( a.value( 0 ),
                                      a.value( 1 ),
                                      b.value( 0 ),
                                      b.value( 1 ),
                                      c.value( 0 ),
                                      c.value( 1 ),
                                      arithmetic );
    }

    int orient3d_exact( const Point< 3 >& a,
                        const Point< 3 >& b,
                        const Point< 3 >& c,
                        const Point< 3 >& d,
                        ExactArithmetic arithmetic )
    {
        // Points that lie close together often have exact differences, and the formula then starts
        // from single doubles: its result needs a capacity of 24 instead of 192. Any other mode
        // skips this shortcut and works on the raw coordinates.
        if ( arithmetic == ExactArithmetic::automatic )
        {
            if ( const auto differences = orient3d_exact_differences( a, b, c, d ) )
            {
                return exact_sign( "orient3d",
                                   *differences,
                                   3,
                                   arithmetic,
                                   orient3d_differences_formula );
            }
        }
        return exact_sign( "orient3d",
                           orient3d_inputs( a, b, c, d ),
                           3,
                           arithmetic,
                           orient3d_formula );
    }

    template< index_t dimension >
    int dot_sign_exact( const Point< dimension >& point,
                        const Point< dimension >& origin,
                        const Vector< dimension >& direction,
                        ExactArithmetic arithmetic )
    {
        return exact_sign( "dot_sign",
                           dot_inputs( point, origin, direction ),
                           2,
                           arithmetic,
                           dot_formula< dimension > );
    }

    // Tells whether the normals of the triangles (a, b, c) and (a, b, d) point to the same side
    // (+1), to opposite sides (-1) or are perpendicular (0). When a equals b, or a triangle is
    // flat, the exact value is zero and so is the result.
    int normals_dot_sign( const Point< 3 >& a,
                          const Point< 3 >& b,
                          const Point< 3 >& c,
                          const Point< 3 >& d )
    {
        std::array< double, 3 > u;
        std::array< double, 3 > v;
        std::array< double, 3 > w;
        for ( local_index_t i = 0; i < 3; i++ )
        {
            u[i] = b.value( i ) - a.value( i );
            v[i] = c.value( i ) - a.value( i );
            w[i] = d.value( i ) - a.value( i );
        }
        const auto dot = []( const std::array< double, 3 >& x,
                             const std::array< double, 3 >& y )
        { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        // Bounds the rounding error of dot even when its terms cancel: for (1, 1, 0) and (1, -1,
        // 0) the dot product is 0, while this gives 2.
        const auto absolute_dot = []( const std::array< double, 3 >& x,
                                      const std::array< double, 3 >& y )
        {
            return std::abs( x[0] * y[0] ) + std::abs( x[1] * y[1] ) +
                   std::abs( x[2] * y[2] );
        };
        const double first = dot( u, u ) * dot( v, w );
        const double second = dot( u, v ) * dot( u, w );
        const double permanent = absolute_dot( u, u ) * absolute_dot( v, w ) +
                                 absolute_dot( u, v ) * absolute_dot( u, w );
        if ( const auto sign = certified_sign(
               first - second, permanent, NORMALS_DOT_BOUND ) )
        {
            return sign;
        }
        return normals_dot_sign_exact( a, b, c, d );
    }

    int normals_dot_sign_exact( const Point< 3 >& a,
                                const Point< 3 >& b,
                                const Point< 3 >& c,
                                const Point< 3 >& d )
    {
        // Degree 4 with 18 terms: beyond what the expansions' scaling
        // allows for; the filter leaves few cases here.
        const auto inputs = orient3d_inputs( a, b, c, d );
        const auto range = checked_range( "normals_dot_sign", inputs );
        if ( range.empty() )
        {
            return 0;
        }
        return big_integer_sign( inputs, range, normals_dot_formula );
    }

    // Meant to run before the predicates are relied on, as none of them calls it. The rounding
    // mode belongs to the calling thread, so the check says nothing about other threads or about
    // later changes of the mode.
    void initialize_exact_predicates()
    {
        // Volatile operands keep the compiler from folding the checks.
        volatile double one = 1;
        volatile double half_ulp = EPSILON;
        // The square is 1 + 2^-29 + 2^-60. The last term is too small to fit in the rounded
        // product, so a working two_product must return exactly 1 + 2^-29 and 2^-60.
        volatile double factor = 1 + 0x1p-30;
        double product, error;
        two_product( factor, factor, product, error );
        // The sums alone do not settle the mode, since rounding downward also turns 1 + 2^-53 into
        // 1; hence the explicit query. The last comparison makes sure that a full unit in the last
        // place is still kept.
        const bool round_to_nearest = std::fegetround() == FE_TONEAREST &&
                                      one + half_ulp == one &&
                                      one + 2 * half_ulp != one;
        if ( !round_to_nearest || product != 1 + 0x1p-29 || error != 0x1p-60 )
        {
            throw KernovaException( "[KernovaGeometry] Exact predicates need "
                                    "IEEE double arithmetic rounding to "
                                    "nearest" );
        }
    }

    // The templates are defined in this source file, so callers elsewhere can link only against
    // the dimensions instantiated here, 2 and 3.
    template int dot_sign( const Point< 2 >&,
                           const Point< 2 >&,
                           const Vector< 2 >& );
    template int dot_sign( const Point< 3 >&,
                           const Point< 3 >&,
                           const Vector< 3 >& );
    template int dot_sign_exact( const Point< 2 >&,
                                 const Point< 2 >&,
                                 const Vector< 2 >&,
                                 ExactArithmetic );
    template int dot_sign_exact( const Point< 3 >&,
                                 const Point< 3 >&,
                                 const Vector< 3 >&,
                                 ExactArithmetic );
} // namespace quarn::detail
