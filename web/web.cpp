// The web application framework's library; its modules arrive with the pages.
namespace vh::web {}
