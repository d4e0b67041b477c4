// The product library's module singleton lands here with the library initialisation.
namespace quarn_orvane
{
} // namespace quarn_orvane
