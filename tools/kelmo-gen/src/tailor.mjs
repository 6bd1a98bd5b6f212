export async function generateTailorings() { return null; }
